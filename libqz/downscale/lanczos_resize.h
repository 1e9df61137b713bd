// Lanczos resize of one 8-bit grey plane through ImageMagick's MagickCore.
#pragma once

#include <cstdint>

namespace qz {

// Resizes src (srcWidth x srcHeight, stride = width) into dst (dstWidth x
// dstHeight) with the Lanczos filter at blur 1.0; the same size still
// filters. Answers 0, or -1 when a size is below 1, the plane exceeds
// ImageMagick's resource limits, or ImageMagick fails; dst may then be
// partly written and must not be used.
int resize_lanczos_image(const std::uint8_t* src, std::uint8_t* dst, int srcWidth, int srcHeight, int dstWidth,
                         int dstHeight);

}  // namespace qz
