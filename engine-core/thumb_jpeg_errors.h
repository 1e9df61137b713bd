// libjpeg's error handling for the preview thumbnailer. libjpeg reports a
// fatal error by calling error_exit, which must not return; ours jumps back
// to the frame that armed `resume`. The frames between are libjpeg's own C
// frames, so the jump never skips a C++ destructor, as long as the arming
// frame creates no object with one after setjmp.
//
// Warnings are silent and mostly tolerated, as an image viewer tolerates a
// few damaged blocks. Data that ends before the image does is not: libjpeg
// would pad the rest with grey and call it a warning, and a preview that is
// half grey is worse than none.
#pragma once

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace kestrova {

struct ThumbJpegErrors {
  jpeg_error_mgr manager;  // first member: libjpeg's pointer to it is a pointer to the whole
  std::jmp_buf resume;
};

// Fills `errors` and returns the pointer to store in cinfo.err.
jpeg_error_mgr* use_thumb_jpeg_errors(ThumbJpegErrors& errors);

// Leaves the libjpeg call in progress by jumping to `resume`.
[[noreturn]] void abandon_jpeg(j_common_ptr cinfo);

}  // namespace kestrova
