// How the decoder talks to its user: queued-task events and notices.
#pragma once

#include <cstdint>

#include "hevc_dec.h"

namespace tz7 {

class BaseCommunicator {
 public:
  virtual void tasksQueued(int32_t group, int32_t count) = 0;
  virtual void notify(hevc_error_t code, const char* text) = 0;
  virtual ~BaseCommunicator() = default;
};

}  // namespace tz7
