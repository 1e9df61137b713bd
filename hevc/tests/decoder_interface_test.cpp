#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hevc/interface/my_hevc_decoder.h"
#include "hevc/memory/object_memory.h"
#include "hevc/tests/callback_log.h"
#include "hevc/tests/syntax_writer.h"
#include "hevc_dec.h"

namespace wqkhevc {
namespace {

using hevc_test::CallbackLog;
using hevc_test::nalUnit;
using hevc_test::settingsWithThreads;

// Starts of slice segments naming PPS 1, which these tests never store:
// first_slice_segment_in_pic_flag, for IRAP types no_output_of_prior_pics_flag,
// then slice_pic_parameter_set_id 1.
constexpr uint8_t kFirstSliceOfPps1 = 0b1010'0000;
constexpr uint8_t kNextSliceOfPps1 = 0b0010'0000;
constexpr uint8_t kFirstIrapSliceOfPps1 = 0b1001'0000;
constexpr uint8_t kNextIrapSliceOfPps1 = 0b0001'0000;
// One SEI message: a filler payload of one byte, then the stop bit.
constexpr uint8_t kFillerSei[] = {3, 1, 0xFF, 0x80};

// A unit of the type that the decoder takes: real parameter sets, slice
// segments that read as far as their PPS id, anything for the rest.
std::vector<uint8_t> unitOfType(uint8_t type) {
  switch (type) {
    case 32: return hevc_test::writeVps({});
    case 33: return hevc_test::writeSps({});
    case 34: return hevc_test::writePps({});
    case 39:
    case 40: return nalUnit(type, {kFillerSei[0], kFillerSei[1], kFillerSei[2], kFillerSei[3]});
    default:
      if (type >= 16 && type <= 21) return nalUnit(type, {kFirstIrapSliceOfPps1});
      return nalUnit(type, {kFirstSliceOfPps1});
  }
}

class DecoderInterface : public testing::Test {
 protected:
  void open(int threads = 0) {
    HevcDecSettings s = settingsWithThreads(threads);
    HevcDecCallbacks c = log.callbacks();
    ASSERT_EQ(hevc_dec_open(&decoder, &s, &c), HEVC_OK);
  }
  hevc_error_t put(const std::vector<uint8_t>& bytes) {
    return hevc_dec_put_sample(decoder, log.makeSample(bytes), 0);
  }
  void TearDown() override {
    if (decoder != nullptr) {
      EXPECT_EQ(hevc_dec_close(decoder), HEVC_OK);
    }
    // Everything the decoder took, and every sample given to it, went back.
    EXPECT_EQ(log.liveBlocks(), 0);
  }

  CallbackLog log;
  MyHevcDecoder* decoder = nullptr;
};

TEST_F(DecoderInterface, OpensWithDefaultSettingsWhenGivenNone) {
  HevcDecCallbacks c = log.callbacks();
  ASSERT_EQ(hevc_dec_open(&decoder, nullptr, &c), HEVC_OK);
  EXPECT_EQ(decoder->threads->threadCount(), resolveThreadCount(0, wkl_cpu_count()));
  EXPECT_EQ(hevc_dec_process(decoder, 0), HEVC_OK);
  EXPECT_EQ(hevc_dec_flush(decoder), HEVC_OK);
  EXPECT_EQ(hevc_dec_wait(decoder), HEVC_OK);
}

TEST_F(DecoderInterface, RefusesIncompleteCallbacksBeforeMakingAnything) {
  const auto openWith = [&](void (*edit)(HevcDecCallbacks&)) {
    HevcDecCallbacks c = log.callbacks();
    edit(c);
    MyHevcDecoder* d = nullptr;
    const hevc_error_t code = hevc_dec_open(&d, nullptr, &c);
    EXPECT_EQ(d, nullptr);
    return code;
  };
  EXPECT_EQ(openWith([](HevcDecCallbacks& c) { c.picture_output = nullptr; }), HEVC_ERR_CALLBACKS);
  EXPECT_EQ(openWith([](HevcDecCallbacks& c) { c.mem_free = nullptr; }), HEVC_ERR_CALLBACKS);
  EXPECT_EQ(openWith([](HevcDecCallbacks& c) { c.sample_free = nullptr; }), HEVC_ERR_CALLBACKS);
  EXPECT_EQ(log.allocations(), 0);
  EXPECT_EQ(hevc_dec_open(nullptr, nullptr, nullptr), HEVC_ERR_ARGUMENT);
  HevcDecCallbacks* none = nullptr;
  EXPECT_EQ(hevc_dec_open(&decoder, nullptr, none), HEVC_ERR_CALLBACKS);
}

TEST_F(DecoderInterface, CallsWithoutADecoderAreRefused) {
  EXPECT_EQ(hevc_dec_put_sample(nullptr, nullptr, 0), HEVC_ERR_ARGUMENT);
  EXPECT_EQ(hevc_dec_process(nullptr, 0), HEVC_ERR_ARGUMENT);
  EXPECT_EQ(hevc_dec_wait_slot(nullptr), HEVC_ERR_ARGUMENT);
  EXPECT_EQ(hevc_dec_flush(nullptr), HEVC_ERR_ARGUMENT);
  EXPECT_EQ(hevc_dec_wait(nullptr), HEVC_ERR_ARGUMENT);
  EXPECT_EQ(hevc_dec_release_picture(nullptr, nullptr), HEVC_ERR_ARGUMENT);
  EXPECT_EQ(hevc_dec_release_sample(nullptr, nullptr), HEVC_ERR_ARGUMENT);
  EXPECT_EQ(hevc_dec_close(nullptr), HEVC_ERR_ARGUMENT);
  open();
  EXPECT_EQ(hevc_dec_put_sample(decoder, nullptr, 0), HEVC_ERR_ARGUMENT);
}

// A slice segment whose PPS (id 1 here) was never stored is skipped with
// its notice, and still reported.
TEST_F(DecoderInterface, ASliceWithoutParameterSetsIsSkippedAndStillReported) {
  open();
  ASSERT_EQ(put(nalUnit(1, {kFirstSliceOfPps1})), HEVC_OK);
  const auto notices = log.notices();
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[0].code, 0);
  EXPECT_EQ(notices[0].text, "Slice: NALU TRAIL_R");
  EXPECT_EQ(notices[1].code, 5);
  EXPECT_EQ(notices[1].text, "Skipped slice because SPS, PPS or RPS referenced not available");
  const auto sent = log.sentSamples();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].second.nal_unit_type, 1);
  EXPECT_EQ(sent[0].second.access_unit_start, 1);
  EXPECT_EQ(sent[0].second.parsed_valid, 0);

  EXPECT_EQ(log.liveBlocks() > 0, true);
  EXPECT_EQ(hevc_dec_release_sample(decoder, sent[0].first), HEVC_OK);
  EXPECT_EQ(hevc_dec_release_sample(decoder, sent[0].first), HEVC_OK);  // nothing left to release
}

TEST_F(DecoderInterface, NamesEveryUnitTypeInItsNotice) {
  open();
  const struct {
    uint8_t type;
    const char* notice;
  } cases[] = {
      {0, "Slice: NALU TRAIL_N"},   {9, "Slice: NALU RASL_R"},    {16, "Slice: NALU BLA_W_LP"},
      {19, "Slice: NALU IDR_W_RADL"}, {21, "Slice: NALU CRA_NUT"},  {32, "NALU VPS_NUT"},
      {33, "NALU SPS_NUT"},         {34, "NALU PPS_NUT"},         {35, "NALU AUD_NUT"},
      {36, "NALU EOS_NUT"},         {37, "NALU EOB_NUT"},         {38, "NALU FD_NUT"},
      {39, "NALU PREFIX_SEI_NUT"},  {40, "NALU SUFFIX_SEI_NUT"},  {10, "Unknown NALU"},
      {22, "Unknown NALU"},         {41, "Unknown NALU"},         {63, "Unknown NALU"},
  };
  for (const auto& c : cases) {
    const size_t before = log.notices().size();
    ASSERT_EQ(put(unitOfType(c.type)), HEVC_OK) << int{c.type};
    EXPECT_EQ(log.notices()[before].text, c.notice) << int{c.type};
  }
  EXPECT_EQ(log.sentSamples().size(), std::size(cases));
}

// H.265 7.4.2.4.4: an access unit starts at the first parameter set, prefix
// SEI or delimiter after a picture's slices, or at a first slice segment.
TEST_F(DecoderInterface, MarksWhereAccessUnitsStart) {
  open();
  const struct {
    uint8_t type;
    std::vector<uint8_t> payload;
    uint8_t start;
  } units[] = {
      {32, {}, 1}, {33, {}, 0}, {34, {}, 0}, {39, {}, 0}, {19, {kFirstIrapSliceOfPps1}, 0},  // IDR, first segment
      {19, {kNextIrapSliceOfPps1}, 0},                                                        // its next segment
      {40, {}, 0}, {1, {kFirstSliceOfPps1}, 1},                                           // next picture
      {35, {0x80}, 1}, {1, {kNextSliceOfPps1}, 0}, {36, {0x80}, 0}, {34, {}, 1},
  };
  for (const auto& u : units) ASSERT_EQ(put(u.payload.empty() ? unitOfType(u.type) : nalUnit(u.type, u.payload)), HEVC_OK);
  const auto sent = log.sentSamples();
  ASSERT_EQ(sent.size(), std::size(units));
  for (size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(sent[i].second.access_unit_start, units[i].start) << i;
}

TEST_F(DecoderInterface, ATruncatedUnitIsReportedAsAnEntropyErrorAndDropped) {
  open();
  EXPECT_EQ(put({0x02}), HEVC_OK);        // one byte: no header
  EXPECT_EQ(put({0x02, 0x01}), HEVC_OK);  // a slice header cut off after the NAL header
  const auto notices = log.notices();
  ASSERT_EQ(notices.size(), 2u);
  for (const auto& n : notices) {
    EXPECT_EQ(n.code, -897);
    EXPECT_EQ(n.text, "Error in entropy decoder");
  }
  EXPECT_TRUE(log.sentSamples().empty());
  EXPECT_EQ(log.liveBlocks() > 0, true);
}

TEST_F(DecoderInterface, RunningOutOfMemoryStopsEveryCallButClose) {
  open();
  ASSERT_EQ(put(nalUnit(35)), HEVC_OK);
  log.failAllocation(log.allocations() + 1);  // the next unit cannot be kept for the user
  EXPECT_EQ(put(nalUnit(38)), HEVC_ERR_MEMORY);
  EXPECT_EQ(log.notices().back().code, HEVC_ERR_MEMORY);
  EXPECT_EQ(log.notices().back().text, "Error: not enough memory");

  EXPECT_EQ(put(nalUnit(38)), HEVC_ERR_MEMORY);  // the sample is given back all the same
  EXPECT_EQ(hevc_dec_process(decoder, 0), HEVC_ERR_MEMORY);
  EXPECT_EQ(hevc_dec_flush(decoder), HEVC_ERR_MEMORY);
  EXPECT_EQ(hevc_dec_wait(decoder), HEVC_ERR_MEMORY);
  EXPECT_EQ(hevc_dec_wait_slot(decoder), HEVC_ERR_MEMORY);
  EXPECT_EQ(hevc_dec_release_sample(decoder, log.sentSamples()[0].first), HEVC_ERR_MEMORY);
  EXPECT_EQ(log.sentSamples().size(), 1u);
  // Close frees what the user never got to release (checked in TearDown).
}

TEST_F(DecoderInterface, OutputPicturesLiveUntilReleasedOrClosed) {
  open();
  HevcDecoder& core = *decoder->decoder;
  for (int i = 0; i < 3; ++i) {
    tz7_Picture* picture = core.allocPicture(64, 32, 1, 1, 8, 8, 1);
    EXPECT_EQ(picture->allocator_value, 1);
    core.outputPicture(share<tz7_Picture const>(picture, decoder->pictures, decoder->objects()), {});
  }
  const auto output = log.outputPictures();
  ASSERT_EQ(output.size(), 3u);
  const long held = log.liveBlocks();
  EXPECT_EQ(hevc_dec_release_picture(decoder, output[0]), HEVC_OK);
  EXPECT_LT(log.liveBlocks(), held);
  const long afterOne = log.liveBlocks();
  EXPECT_EQ(hevc_dec_release_picture(decoder, output[0]), HEVC_OK);  // a second release finds nothing
  EXPECT_EQ(log.liveBlocks(), afterOne);
  // The other two are freed by close.
}

TEST_F(DecoderInterface, AFailedPictureAllocationIsOutOfMemory) {
  open();
  log.failAllocation(log.allocations() + 1);
  EXPECT_THROW(decoder->decoder->allocPicture(64, 32, 1, 1, 8, 8, 1), MemoryException);
}

TEST_F(DecoderInterface, AFreshRingHasAFreeContextEvenWithDeferredDecoding) {
  HevcDecSettings s = settingsWithThreads(0);
  s.flags = DEC_FLAG_DEFER_DECODING;
  HevcDecCallbacks c = log.callbacks();
  ASSERT_EQ(hevc_dec_open(&decoder, &s, &c), HEVC_OK);
  EXPECT_EQ(hevc_dec_wait_slot(decoder), HEVC_OK);
}

}  // namespace
}  // namespace wqkhevc
