// What a result code means beyond its text, and how a caught exception
// becomes a code at the decoder's boundaries.
#pragma once

#include "hevc_dec.h"

namespace wqkhevc {

enum class Severity { success, warning, error };

constexpr Severity severityOf(hevc_error_t code) {
  return code == 0 ? Severity::success : code > 0 ? Severity::warning : Severity::error;
}

// Only running out of memory stops a decoder for good; every other failure
// drops the unit, slice or task it happened in.
constexpr bool isSticky(hevc_error_t code) { return code == HEVC_ERR_MEMORY; }

// Called inside a catch block: the code of the exception being handled. A
// decoder exception gives its code(), a thrown hevc_error_t its value, a
// failed standard allocation the out-of-memory code, anything else
// `otherwise`, which each boundary chooses.
hevc_error_t currentExceptionCode(hevc_error_t otherwise) noexcept;

}  // namespace wqkhevc
