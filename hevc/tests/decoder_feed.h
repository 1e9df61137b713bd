// Drives a decoder the way an app does: every unit in turn (processing
// queued work whenever the ring of pictures is full), then flush and wait
// until everything was output.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "hevc/tests/callback_log.h"
#include "hevc_dec.h"

namespace hevc_test {

// `processEachUnit`: run the queued work after every unit; otherwise only
// when the ring is full and after the flush.
inline void feedAndDrain(MyHevcDecoder* decoder, CallbackLog& log, const std::vector<std::vector<uint8_t>>& units,
                         bool processEachUnit) {
  for (const auto& unit : units) {
    tz7_MediaSample* sample = log.makeSample(unit);
    hevc_error_t code;
    while ((code = hevc_dec_put_sample(decoder, sample, 0)) == HEVC_WARN_NO_FREE_CONTEXT) {
      EXPECT_EQ(hevc_dec_process(decoder, 0), HEVC_OK);
      hevc_dec_wait_slot(decoder);
    }
    EXPECT_EQ(code, HEVC_OK);
    if (processEachUnit) {
      EXPECT_EQ(hevc_dec_process(decoder, 0), HEVC_OK);
    }
  }
  EXPECT_EQ(hevc_dec_flush(decoder), HEVC_OK);
  EXPECT_EQ(hevc_dec_process(decoder, 0), HEVC_OK);
  EXPECT_EQ(hevc_dec_wait(decoder), HEVC_OK);
}

}  // namespace hevc_test
