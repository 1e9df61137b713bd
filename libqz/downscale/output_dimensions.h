// The decompressor's output description after the downscaler changed its
// image size and sampling factors.
#pragma once

#include "libqz/jpeg/libjpeg.h"

namespace qz {

// libjpeg-turbo does not export jpeg_core_output_dimensions; this sets the
// fields it computes for scale 1/1, as the 6.2 interface has them: the
// output is the image size, every component decodes 8 samples per block
// (libjpeg-turbo never enlarges chroma blocks instead of upsampling), and
// each component's downsampled size is ceil(image size * its factor / the
// largest factor). The largest factors are taken again from the components
// first, since the downscaler may have changed them (4:4:4 to 4:2:0).
void qz_core_output_dimensions(j_decompress_ptr cinfo);

}  // namespace qz
