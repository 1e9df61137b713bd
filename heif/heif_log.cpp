/*
 * Filters and formats log messages, then passes each text to the callback or, without one, to
 * standard output.
 */
#include "heif/heif_log.h"

#include <cstdio>
#include <string>

#include "heif/errors.h"


namespace xh {
namespace {

// Keeps 0 and turns any other n into 5 - n; applying it twice gives n back, so one table serves
// both directions.
constexpr int kLevelTable[5] = {0, 4, 3, 2, 1};

}  // namespace

ENM_XH_LOG_LVL callback_level(int level) {
  if (level < 0 || level > 4) return ENM_XH_LOG_DETAIL;
  return static_cast<ENM_XH_LOG_LVL>(kLevelTable[level]);
}

tagLOG_LEVEL level_of_index(int index) {
  if (index < 0 || index > 4) return kLogDetail;
  return static_cast<tagLOG_LEVEL>(kLevelTable[index]);
}

void CLogLib::log(int level, const char* format, ...) {
  // Most messages are details nobody listens to: decide before formatting.
  if (level_ < level) return;
  va_list args;
  va_start(args, format);
  int size = 0;
  const std::string text = format_text(format, args, &size);
  va_end(args);
  if (size < 1) {
    std::printf("Error:: vsnprintf error %d\n", size);
    return;
  }
  // The callback receives the reversed level: kLogError, 1, arrives as ENM_XH_LOG_ERROR, 4.
  if (callback_ != nullptr) {
    callback_(callback_level(level), text.c_str());
  } else {
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
  }
}

}  // namespace xh
