/*
 * Formats printf-style messages and raises them as exceptions: fail builds its text with
 * format_text, logs it if given a log, and ends in raise_zr_error.
 */
#include "heif/errors.h"

#include <cstdio>

#include "heif/heif_log.h"

namespace xh {

Error::Error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(text_, sizeof text_, format, args);
  va_end(args);
}

std::string format_text(const char* format, va_list args, int* size_out) {
  va_list counting;
  // Measuring uses up the list it is given, so it works on a copy and args stays unread for the
  // second pass.
  va_copy(counting, args);
  const int size = std::vsnprintf(nullptr, 0, format, counting);
  va_end(counting);
  if (size_out != nullptr) *size_out = size;
  if (size < 1) return {};
  std::string text(static_cast<std::size_t>(size), '\0');
  // The + 1 counts the terminator; without it the last character would be cut off.
  std::vsnprintf(text.data(), text.size() + 1, format, args);
  return text;
}

void raise_zr_error(std::int32_t code, const std::string& text) {
  std::fprintf(stderr, " zr_error %d -> %s\n", code, text.c_str());
  throw zr_error(text, code);
}

void fail(CLogBase* log, std::int32_t code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = format_text(format, args);
  va_end(args);
  if (log != nullptr) log->log(kLogError, "%s", text.c_str());
  raise_zr_error(code, text);
}

}  // namespace xh
