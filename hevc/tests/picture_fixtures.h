// Reference pictures for the tests of the picture lifecycle: tiny pictures
// with a POC and nothing else, in memory counted by a callback log.
#pragma once

#include <cstdint>
#include <memory>

#include "hevc/memory/allocators.h"
#include "hevc/picture/reference_picture.h"
#include "hevc/tests/callback_log.h"

namespace hevc_test {

class PictureFactory {
 public:
  explicit PictureFactory(CallbackLog& log);
  wqkhevc::BaseMemoryAllocator& memory() { return memory_; }
  // An 8x8 4:2:0 8-bit picture with this POC, output flag set.
  wqkhevc::SharedPicture make(int32_t poc);
  tz7_Sps& sps() { return sps_; }

 private:
  wqkhevc::DecoderMemoryAllocator memory_;
  tz7_Vps vps_{};
  tz7_Sps sps_{};
  tz7_Pps pps_{};
  tz7_Picture planes_{};
  uint8_t samples_[96] = {};
};

}  // namespace hevc_test
