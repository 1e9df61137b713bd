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

// A stream as a decoder is fed it: one sample per NAL unit, in decoding order.
using Units = std::vector<std::vector<uint8_t>>;

// `processEachUnit`: run the queued work after every unit; otherwise only
// when the ring is full and after the flush.
inline void feedAndDrain(MyHevcDecoder* decoder, CallbackLog& log, const Units& units, bool processEachUnit) {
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

// Decodes `units` through a decoder opened with `settings` and lets
// `inspect` read the log (output pictures and their info, notices, sent
// samples) while the pictures are still held; then releases everything,
// closes the decoder and checks that every block it took came back.
// `late`: the queued work runs only when the ring is full and after the
// flush, so that pictures wait on their references side by side.
template <typename Inspect>
void decodeAndInspect(const Units& units, HevcDecSettings settings, bool late, Inspect inspect) {
  CallbackLog log;
  HevcDecCallbacks callbacks = log.callbacks();
  MyHevcDecoder* decoder = nullptr;
  EXPECT_EQ(hevc_dec_open(&decoder, &settings, &callbacks), HEVC_OK);
  if (decoder == nullptr) return;
  feedAndDrain(decoder, log, units, !late);
  const std::vector<const tz7_Picture*> pictures = log.outputPictures();
  inspect(log);
  for (const auto& sent : log.sentSamples()) hevc_dec_release_sample(decoder, sent.first);
  for (const tz7_Picture* p : pictures) hevc_dec_release_picture(decoder, p);
  EXPECT_EQ(hevc_dec_close(decoder), HEVC_OK);
  EXPECT_EQ(log.liveBlocks(), 0);
}

}  // namespace hevc_test
