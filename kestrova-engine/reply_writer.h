// The reply channel. Both threads write replies; each goes out as one whole
// line under the writer's lock, so lines never interleave.
#pragma once

#include <string>
#include <string_view>

#include "engine-protocol/poison_mutex.h"

namespace kestrova {

class ReplyWriter {
 public:
  explicit ReplyWriter(int fd) : fd_(fd) {}

  // Writes the reply and a line feed. Failures are ignored: a shell that
  // stopped reading loses the reply, never the engine.
  void write_reply_line(std::string_view reply);

  // At exit: pushes out whatever a write left behind, unless another thread
  // holds the writer (exit never waits for a reply being written).
  void flush_output();

 private:
  void flush_locked();

  int fd_;
  PoisonMutex mutex_;
  std::string pending_;
};

}  // namespace kestrova
