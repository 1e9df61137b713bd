// Every allocation of an open-process-close run fails in turn: each run
// reports out of memory and gives back everything it took. In the sanitizer
// build the leak checker watches the same runs.
#include <gtest/gtest.h>

#include <vector>

#include "hevc/tests/callback_log.h"
#include "hevc_dec.h"

namespace {

using hevc_test::CallbackLog;
using hevc_test::nalUnit;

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
RunResult decodeWithFailingAllocation(long failAt, int threads) {
  CallbackLog log;
  log.failAllocation(failAt);
  RunResult r;
  HevcDecSettings s = hevc_test::settingsWithThreads(threads);
  HevcDecCallbacks c = log.callbacks();
  MyHevcDecoder* decoder = nullptr;
  check(hevc_dec_open(&decoder, &s, &c), r);
  if (decoder != nullptr) {
    const std::vector<std::vector<uint8_t>> units = {nalUnit(32), nalUnit(33), nalUnit(34), nalUnit(39),
                                                     nalUnit(19), nalUnit(40), nalUnit(1),  nalUnit(36)};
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
