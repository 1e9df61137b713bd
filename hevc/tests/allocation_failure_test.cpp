// Every allocation of an open-process-close run fails in turn: each run
// reports out of memory and gives back everything it took, the parameter
// sets and their scaling lists and the SEI messages included. In the sanitizer
// build the leak checker watches the same runs.
#include <gtest/gtest.h>

#include <vector>

#include "hevc/tests/callback_log.h"
#include "hevc/tests/syntax_harness.h"
#include "hevc/tests/syntax_writer.h"
#include "hevc_dec.h"

namespace {

using namespace hevc_test;

struct RunResult {
  bool outOfMemory = false;
  long allocations = 0;
  long liveAfterClose = 0;
};

bool check(hevc_error_t code, RunResult& r) {
  if (code == HEVC_ERR_MEMORY) r.outOfMemory = true;
  EXPECT_TRUE(code == HEVC_OK || code == HEVC_ERR_MEMORY) << code;
  return code == HEVC_OK;
}

// A caller's whole run, as the tile decoder makes it: units one by one with
// the queue run after each, then flush, wait and close; reported samples are
// given back as they come.
// SEI units: a picture timing message, held until the slice after it since
// no SPS is active for it yet, and an MD5 hash of one component.
const std::vector<uint8_t> kPictureTiming = nalUnit(39, {1, 1, 0x00, 0x80});
const std::vector<uint8_t> kPictureHash =
    nalUnit(40, {132, 17, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0x80});

RunResult decodeWithFailingAllocation(long failAt, int threads) {
  // Sets with scaling lists, which the decoder keeps in memory of its own.
  TestStream stream = pSliceStream();
  stream.sps.scaling_list_enabled_flag = true;
  stream.sps.scaling_list_data = defaultScalingLists();
  stream.pps.scaling_list_data = defaultScalingLists();
  SliceSyntax idr;
  idr.nal_unit_type = 19;
  const std::vector<uint8_t> idrSlice = writeSlice(idr, stream.sps, stream.pps);
  const std::vector<uint8_t> trailSlice = writeSlice(stream.slice, stream.sps, stream.pps);
  CallbackLog log;
  log.failAllocation(failAt);
  RunResult r;
  HevcDecSettings s = hevc_test::settingsWithThreads(threads);
  s.flags |= DEC_FLAG_PARSE_ALL_SEI;
  HevcDecCallbacks c = log.callbacks();
  MyHevcDecoder* decoder = nullptr;
  check(hevc_dec_open(&decoder, &s, &c), r);
  if (decoder != nullptr) {
    const std::vector<std::vector<uint8_t>> units = {writeVps(stream.vps), writeSps(stream.sps),
                                                     writePps(stream.pps),  kPictureTiming,
                                                     idrSlice,              kPictureHash,
                                                     trailSlice,            nalUnit(36)};
    size_t released = 0;
    for (const auto& unit : units) {
      check(hevc_dec_put_sample(decoder, log.makeSample(unit), 0), r);
      check(hevc_dec_process(decoder, 0), r);
      const auto sent = log.sentSamples();
      for (; released < sent.size(); ++released) check(hevc_dec_release_sample(decoder, sent[released].first), r);
    }
    check(hevc_dec_flush(decoder), r);
    check(hevc_dec_process(decoder, 0), r);
    check(hevc_dec_wait(decoder), r);
    EXPECT_EQ(hevc_dec_close(decoder), HEVC_OK);
  }
  r.allocations = log.allocations();
  r.liveAfterClose = log.liveBlocks();
  return r;
}

class AllocationFailure : public testing::TestWithParam<int> {};

TEST_P(AllocationFailure, EveryFailingAllocationIsOutOfMemoryAndLeaksNothing) {
  const RunResult clean = decodeWithFailingAllocation(0, GetParam());
  ASSERT_FALSE(clean.outOfMemory);
  ASSERT_EQ(clean.liveAfterClose, 0);
  ASSERT_GT(clean.allocations, 10);
  for (long n = 1; n <= clean.allocations; ++n) {
    SCOPED_TRACE(testing::Message() << "allocation " << n << " of " << clean.allocations);
    const RunResult r = decodeWithFailingAllocation(n, GetParam());
    EXPECT_TRUE(r.outOfMemory);
    EXPECT_EQ(r.liveAfterClose, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, AllocationFailure, testing::Values(0, 2));

}  // namespace
