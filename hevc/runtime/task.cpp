/*
 * Sets up a task record and copies its name into a field of its own, so the caller's string may go
 * away afterwards.
 */
#include "hevc/runtime/task.h"

#include <cstring>

namespace wqkhevc {

WklWorker::WklWorker(uint8_t kind, int32_t typeId, const char* name, bool suppressCompletion,
                     WklWorkerCallback* callback)
    : kind_(kind), callback_(callback), typeId_(typeId), suppressCompletion_(suppressCompletion) {
  const char* text = name != nullptr ? name : "noname";
  // One byte stays back for the terminator, so 19 characters at most are kept.
  const size_t length = strnlen(text, sizeof name_ - 1);
  std::memcpy(name_, text, length);
  name_[length] = '\0';
}

}  // namespace wqkhevc
