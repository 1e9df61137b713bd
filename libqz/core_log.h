// The core's diagnostic log: every layer writes through one installed
// callback. With none installed, messages go nowhere.
#pragma once

#include <cstdarg>

namespace qz {

using qz_log_fn = void (*)(int level, const char* format, std::va_list args);

struct qz_log_callback {
  qz_log_fn fn = nullptr;
  void* user = nullptr;
};

// Message kinds passed as the flag of qzlib_log_msg.
inline constexpr int kLogError = 0x1000;
inline constexpr int kLogWarning = 0x2000;
inline constexpr int kLogInfo = 0x4000;
inline constexpr int kLogDebug = 0x8000;

// Installs the callback; null removes it.
void qzlib_set_log_callback(const qz_log_callback* callback);

// The callback's level for a message flag.
int qzlib_log_level(int flag);

void qzlib_log_msg(int flag, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace qz
