// The glue between libjpeg's error handling and the core: messages go to the
// core log, and a fatal error jumps back to the caller that armed the jump
// buffer instead of ending the process.
#pragma once

#include <csetjmp>

#include "libqz/jpeg/libjpeg.h"

namespace qz {

// libjpeg's error record followed by the jump buffer my_error_exit returns to.
struct qz_error_mgr {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

// Installs the core's message methods (log output, no printing) with trace
// level 0; the error exit still has to be replaced by my_error_exit.
jpeg_error_mgr* qz_jpeg_std_error(jpeg_error_mgr* err);

// Outputs the message and jumps to the jump buffer that follows the error
// record. Never returns.
[[noreturn]] void my_error_exit(j_common_ptr cinfo);

// The core's error manager ready for use: standard methods, my_error_exit.
void qz_init_error_mgr(qz_error_mgr& mgr);

// True when the error that stopped libjpeg was its out-of-memory message.
bool qz_jpeg_out_of_memory(const jpeg_error_mgr& err);

}  // namespace qz
