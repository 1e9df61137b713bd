/*
 * Forwards printf-style messages to one process-wide callback, kept by value, so the caller's
 * record need not outlive the installation.
 */
#include "libqz/core_log.h"

namespace qz {
namespace {

qz_log_callback g_callback;

}  // namespace

void qzlib_set_log_callback(const qz_log_callback* callback) {
  g_callback = callback ? *callback : qz_log_callback{};
}

int qzlib_log_level(int flag) {
  switch (flag) {
    case 0x1000: return 1;
    case 0x2000: return 2;
    case 0x4000: return 4;
    case 0x8000: return 8;
    case 0x10000: return 16;
    case 0x20000: return 32;
    // These flags give level 0; an unlisted one passes through unchanged.
    case 0x40: case 0x80: case 0x100: case 0x200: case 0x400: case 0x800: return 0;
    default: return flag;
  }
}

void qzlib_log_msg(int flag, const char* format, ...) {
  // Without a callback the arguments are never read or formatted.
  if (!g_callback.fn) return;
  std::va_list args;
  va_start(args, format);
  g_callback.fn(qzlib_log_level(flag), format, args);
  va_end(args);
}

}  // namespace qz
