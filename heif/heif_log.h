// The HEIF side's log: every object in heif/ writes its messages through a
// CLogBase, and CLogLib hands them to the library's callback. The engine
// makes its one library with level 0, so nothing is ever passed on; tests
// and heif-dump raise the level to see what the parser read.
#pragma once

#include <cstdarg>

// Levels as the callback receives them (the reverse of tagLOG_LEVEL).
enum ENM_XH_LOG_LVL : int {
  ENM_XH_LOG_NONE = 0,
  ENM_XH_LOG_TIMING = 1,
  ENM_XH_LOG_DETAIL = 2,
  ENM_XH_LOG_WARNING = 3,
  ENM_XH_LOG_ERROR = 4,
};

using xh_log_callback = int (*)(ENM_XH_LOG_LVL level, const char* text);

namespace xh {

// A message's level, and a log's: a log passes on messages whose level is at
// most its own, so 0 passes nothing.
enum tagLOG_LEVEL : int {
  kLogNothing = 0,
  kLogError = 1,
  kLogWarning = 2,
  kLogDetail = 3,
  kLogTiming = 4,
};

// tagLOG_LEVEL 0 to 4 as the callback's level; anything else is a warning.
ENM_XH_LOG_LVL callback_level(int level);

// A level index 0 to 4 (xh_init_lib's argument) as a log level; anything
// else gives details.
tagLOG_LEVEL level_of_index(int index);

class CLogBase {
 public:
  virtual ~CLogBase() = default;
  virtual void log(int level, const char* format, ...) __attribute__((format(printf, 3, 4))) = 0;
  virtual void set_log_level(int level) = 0;
};

class CLogLib : public CLogBase {
 public:
  // Without a callback, messages go to standard output.
  CLogLib(xh_log_callback callback, int level) : callback_(callback), level_(level) {}
  void log(int level, const char* format, ...) override __attribute__((format(printf, 3, 4)));
  void set_log_level(int level) override { level_ = level; }

 private:
  xh_log_callback callback_;
  int level_;
};

}  // namespace xh
