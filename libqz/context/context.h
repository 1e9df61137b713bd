// The library context: the default options every job copies, made once when
// the core starts.
#pragma once

#include "libqz/context/qzopts.h"
#include "libqz/core_log.h"

namespace qz {

// Internal result codes of the image layer.
inline constexpr int QZ_OK = 0;
inline constexpr int QZ_ERR_GENERAL = -1;
inline constexpr int QZ_ERR_INVALID_ARG = -2;
inline constexpr int QZ_ERR_NO_MEMORY = -6;
inline constexpr int QZ_ERR_HANDLE_USED = -7;
inline constexpr int QZ_ERR_HIGHLY_COMPRESSED = -8;
inline constexpr int QZ_ERR_CORRUPT = -9;

struct vnlib_context {
  qzopts opts;
};

// 0; -2 when out is null; -1 when the context cannot be made (out stays null).
int qz_trans_init(vnlib_context** out, const qz_log_callback* callback);
void qz_trans_fini(vnlib_context* context);

// "3.18.32.253404998-YEV", in a static buffer that each call rewrites.
const char* qz_get_version();

}  // namespace qz
