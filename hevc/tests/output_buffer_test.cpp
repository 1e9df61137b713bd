// The output buffer's bumping, drains, dropped pictures and recovery mode,
// on pictures that arrive in decode order with hand-picked POCs.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "hevc/picture/output_buffer.h"
#include "hevc/tests/picture_fixtures.h"

namespace wqkhevc {
namespace {

using hevc_test::CallbackLog;
using hevc_test::PictureFactory;

constexpr hevc_error_t kMissingCtusForTest = -897;

ReferencePicture::Snapshot snapshotOf(const std::vector<int32_t>& pocs) {
  ReferencePicture::Snapshot s;
  std::copy(pocs.begin(), pocs.end(), s.pocs);
  s.count = static_cast<int32_t>(pocs.size());
  return s;
}

class OutputBufferTest : public testing::Test {
 protected:
  // What a picture brings besides its POC.
  struct Arrival {
    int32_t poc;
    std::vector<int32_t> referenced = {};  // the reference buffer right after it
    bool output = true;
    bool idr = false;
    bool noOutputOfPriorPics = false;
  };

  void add(const Arrival& a) {
    SharedPicture p = factory_.make(a.poc);
    p->info().output_flag = a.output;
    p->info().idr = a.idr;
    p->noOutputOfPriorPics = a.noOutputOfPriorPics;
    p->outputLimits = limits_;
    p->setSnapshot(snapshotOf(a.referenced));
    buffer_.add(std::move(p));
  }
  // POCs output so far, in order.
  std::vector<int32_t> output() {
    std::vector<int32_t> pocs;
    for (const tz7_RecPictureInfo& info : log_.outputInfo()) pocs.push_back(info.poc);
    return pocs;
  }
  std::vector<std::string> skippedNotices() {
    std::vector<std::string> texts;
    for (const auto& n : log_.notices()) {
      if (n.code == 14) texts.push_back(n.text);
    }
    return texts;
  }

  CallbackLog log_;
  PictureFactory factory_{log_};
  HevcDecCallbacks callbacks_ = log_.callbacks();
  tz7::DecCommunicator communicator_{callbacks_, factory_.memory()};
  OutputBuffer buffer_{communicator_, factory_.memory()};
  OutputLimits limits_{2, 16, 0};
};

TEST_F(OutputBufferTest, BumpsWhenMoreWaitThanTheReorderDepth) {
  const std::vector<std::vector<int32_t>> after = {{}, {}, {0}, {0, 1}, {0, 1, 2}};
  const int32_t pocs[] = {0, 4, 2, 1, 3};
  for (size_t i = 0; i < std::size(pocs); ++i) {
    add({pocs[i]});
    EXPECT_EQ(output(), after[i]) << "after POC " << pocs[i];
  }
  buffer_.drain(false);
  EXPECT_EQ(output(), (std::vector<int32_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(buffer_.held(), 0);
}

TEST_F(OutputBufferTest, WithoutReorderingEachPictureLeavesAtOnce) {
  limits_.reorder = 0;
  for (int32_t poc : {0, 1, 2}) {
    add({poc});
    EXPECT_EQ(output().back(), poc);
  }
}

TEST_F(OutputBufferTest, ReferencedPicturesCountAgainstTheBufferLimit) {
  limits_ = {16, 2, 0};
  add({0, {0}});
  add({4, {0, 4}});
  EXPECT_TRUE(output().empty());
  // Three kept, two allowed: the first in POC order goes out; no longer
  // referenced, it leaves.
  add({2, {4, 2}});
  EXPECT_EQ(output(), (std::vector<int32_t>{0}));
  EXPECT_EQ(buffer_.held(), 2);
  add({3, {4, 3}});
  EXPECT_EQ(output(), (std::vector<int32_t>{0, 2}));
  // Output but still referenced: it stays until no picture names it.
  limits_ = {0, 2, 0};
  add({6, {4, 3, 6}});
  EXPECT_EQ(output(), (std::vector<int32_t>{0, 2, 3, 4, 6}));
  EXPECT_EQ(buffer_.held(), 3);
  add({7});
  EXPECT_EQ(buffer_.held(), 0);
}

TEST_F(OutputBufferTest, APictureWaitingLongerThanTheLatencyLimitLeaves) {
  limits_ = {16, 16, 2};
  add({0});
  add({8});
  EXPECT_TRUE(output().empty());
  // Picture 0 has now waited through two later pictures.
  add({4});
  EXPECT_EQ(output(), (std::vector<int32_t>{0}));
  // 8 has waited through 4 and 2: bumping empties the waiting pictures in
  // POC order up to it.
  add({2});
  EXPECT_EQ(output(), (std::vector<int32_t>{0, 2, 4, 8}));
}

TEST_F(OutputBufferTest, AnIdrPictureOutputsWhatWaitsAndNoOutputOfPriorPicturesDropsIt) {
  add({5});
  add({3});
  add({0, {}, true, true});
  EXPECT_EQ(output(), (std::vector<int32_t>{3, 5}));
  add({4});
  add({2});
  add({0, {}, true, true, true});
  EXPECT_EQ(output(), (std::vector<int32_t>{3, 5, 0}));
  EXPECT_EQ(skippedNotices(), (std::vector<std::string>{"***WARNING***: Frame with POC 2 is skipped\n",
                                                         "***WARNING***: Frame with POC 4 is skipped\n"}));
  EXPECT_EQ(buffer_.skipped(), 2);
}

TEST_F(OutputBufferTest, APictureNotForOutputIsSkippedUnlessOutputIsForced) {
  for (bool force : {false, true}) {
    SCOPED_TRACE(force ? "forced" : "not forced");
    CallbackLog log;
    PictureFactory factory(log);
    HevcDecCallbacks callbacks = log.callbacks();
    tz7::DecCommunicator communicator(callbacks, factory.memory());
    {
      OutputBuffer buffer(communicator, factory.memory());
      buffer.setForceOutput(force);
      SharedPicture hidden = factory.make(0);
      hidden->info().output_flag = 0;
      hidden->setSnapshot(snapshotOf({0}));
      hidden->outputLimits = limits_;
      buffer.add(std::move(hidden));
      buffer.drain(false);
      EXPECT_EQ(buffer.skipped(), 1);
      EXPECT_EQ(log.outputInfo().size(), force ? 1u : 0u);
    }
    // The closing note sums it up.
    const auto notices = log.notices();
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices.back().text, force ? "\n[ReorderBuffer]: ***NOTE***: Number of forced to out frames: 1\n"
                                         : "\n[ReorderBuffer]: ***NOTE***: Number of skipped frames: 1\n");
  }
}

TEST_F(OutputBufferTest, PicturesBeforeTheRecoveryPointLeaveAsTheyCome) {
  buffer_.enterRecovery(4);
  for (int32_t poc : {10, 12, 11}) add({poc, {10, 11, 12}});
  EXPECT_EQ(output(), (std::vector<int32_t>{10, 12, 11}));
  // 14 ends recovery: from here the usual order.
  add({16, {10, 11, 12, 16}});
  add({14, {10, 11, 12, 16, 14}});
  add({15, {10, 11, 12, 16, 14, 15}});
  EXPECT_EQ(output(), (std::vector<int32_t>{10, 12, 11, 14}));
}

TEST_F(OutputBufferTest, AStreamAskingForMoreThanFitsIsHeldToWhatTheDecoderCanKeep) {
  limits_ = {255, 255, 0};
  std::vector<int32_t> referenced;
  for (int32_t poc = 100; poc > 60; --poc) {
    referenced.push_back(poc);
    if (referenced.size() > 15) referenced.erase(referenced.begin());
    add({poc, referenced});
    EXPECT_LE(buffer_.held(), 2 * kDpbCapacity);
  }
  EXPECT_FALSE(output().empty());
  buffer_.drain(false);
  EXPECT_EQ(output().size(), 40u);
}

// The hash check runs as pictures arrive; its result is the picture's
// status (its comparisons are the hash tests' own).
TEST_F(OutputBufferTest, PicturesLeaveWithTheResultOfTheHashCheck) {
  limits_.reorder = 0;
  add({0});
  buffer_.setHashCheck(true);
  add({1});
  SharedPicture failed = factory_.make(2);
  failed->info().status = kMissingCtusForTest;
  failed->outputLimits = limits_;
  buffer_.add(failed);
  const auto info = log_.outputInfo();
  ASSERT_EQ(info.size(), 3u);
  EXPECT_EQ(info[0].status, HEVC_PICTURE_HASH_OFF);
  EXPECT_EQ(info[1].status, HEVC_PICTURE_NO_HASH);  // no hash SEI came with it
  EXPECT_EQ(info[2].status, kMissingCtusForTest);   // an error stays
}

}  // namespace
}  // namespace wqkhevc
