// Parameter sets and slice segment headers through the decoder's C
// interface: what is stored, what is refused with which notice, and what
// the user gets with each unit.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hevc/tests/bit_writer.h"
#include "hevc/tests/callback_log.h"
#include "hevc/tests/syntax_harness.h"
#include "hevc/tests/syntax_writer.h"
#include "hevc_dec.h"

namespace hevc_test {
namespace {

class DecoderHeaders : public testing::Test {
 protected:
  void SetUp() override {
    HevcDecSettings s = settingsWithThreads(0);
    // The hand-made streams start with a P slice: decoded all the same.
    s.flags |= DEC_FLAG_NO_WAIT_FOR_I;
    HevcDecCallbacks c = log.callbacks();
    ASSERT_EQ(hevc_dec_open(&decoder, &s, &c), HEVC_OK);
  }
  void TearDown() override {
    EXPECT_EQ(hevc_dec_close(decoder), HEVC_OK);
    EXPECT_EQ(log.liveBlocks(), 0);
  }
  // The notices of one unit.
  std::vector<Notice> put(const std::vector<uint8_t>& nal) {
    const size_t before = log.notices().size();
    tz7_MediaSample* sample = log.makeSample(nal);
    hevc_error_t code;
    // Every picture context in use: the queued work frees one.
    while ((code = hevc_dec_put_sample(decoder, sample, 0)) == HEVC_WARN_NO_FREE_CONTEXT) {
      EXPECT_EQ(hevc_dec_process(decoder, 0), HEVC_OK);
    }
    EXPECT_EQ(code, HEVC_OK);
    const auto all = log.notices();
    return {all.begin() + static_cast<std::ptrdiff_t>(before), all.end()};
  }
  void putSets(const TestStream& s) {
    put(writeVps(s.vps));
    put(writeSps(s.sps));
    put(writePps(s.pps));
  }
  tz7_NalInfo lastInfo() { return log.sentSamples().back().second; }

  CallbackLog log;
  MyHevcDecoder* decoder = nullptr;
};

std::vector<std::string> texts(const std::vector<Notice>& notices) {
  std::vector<std::string> t;
  for (const Notice& n : notices) t.push_back(std::to_string(n.code) + " " + n.text);
  return t;
}

TEST_F(DecoderHeaders, StoresTheSetsAndHandsTheirRecordsToTheUser) {
  TestStream s = pSliceStream();
  s.sps.pic_width_in_luma_samples = 96;
  s.sps.bit_depth_luma_minus8 = 2;
  s.sps.bit_depth_chroma_minus8 = 2;
  EXPECT_EQ(texts(put(writeVps(s.vps))),
            (std::vector<std::string>{"0 NALU VPS_NUT", "0 substreams[0].profile_idc   1",
                                      "0 substreams[0].level_idc     93", "0 substreams[0].tier_flag     0"}));
  EXPECT_TRUE(lastInfo().parsed_valid);
  EXPECT_EQ(lastInfo().parsed.vps.max_dec_pic_buffering[0], 5);
  EXPECT_EQ(texts(put(writeSps(s.sps))),
            (std::vector<std::string>{"0 NALU SPS_NUT", "0 bitdepth luma   10b", "0 bitdepth chroma 10b"}));
  EXPECT_TRUE(lastInfo().parsed_valid);
  EXPECT_EQ(lastInfo().parsed.sps.width, 96);
  EXPECT_EQ(texts(put(writePps(s.pps))), std::vector<std::string>{"0 NALU PPS_NUT"});
  EXPECT_TRUE(lastInfo().parsed_valid);
  EXPECT_EQ(lastInfo().parsed.pps.init_qp, 26);

  s.slice.slice_qp_delta = 3;
  EXPECT_EQ(texts(put(writeSlice(s.slice, s.sps, s.pps))), std::vector<std::string>{"0 Slice: NALU TRAIL_R"});
  const tz7_NalInfo info = lastInfo();
  EXPECT_TRUE(info.parsed_valid);
  EXPECT_EQ(info.nal_unit_type, 1);
  EXPECT_EQ(info.parsed.slice.slice_type, 1u);
  EXPECT_EQ(info.parsed.slice.slice_qp, 29);
  EXPECT_EQ(info.parsed.slice.rps.delta_poc[0], -1);

  // A slice naming one of the SPS's sets is handed over with that set.
  s.sps.short_term_ref_pic_sets = {explicitRps({-2, 1})};
  put(writeSps(s.sps));
  s.slice.short_term_ref_pic_set_sps_flag = true;
  put(writeSlice(s.slice, s.sps, s.pps));
  EXPECT_EQ(lastInfo().parsed.slice.rps.num_negative, 1);
  EXPECT_EQ(lastInfo().parsed.slice.rps.delta_poc[0], -2);
  EXPECT_EQ(lastInfo().parsed.slice.rps.delta_poc[1], 1);
  for (const auto& sent : log.sentSamples()) EXPECT_EQ(hevc_dec_release_sample(decoder, sent.first), HEVC_OK);
}

TEST_F(DecoderHeaders, RefusedSlicesAreSkippedWithTheirCode) {
  TestStream s = pSliceStream();
  putSets(s);
  s.slice.five_minus_max_num_merge_cand = 5;
  EXPECT_EQ(texts(put(writeSlice(s.slice, s.sps, s.pps))),
            (std::vector<std::string>{
                "0 Slice: NALU TRAIL_R",
                "-907  five_minus_max_num_merge_cand shall be limited such that MaxNumMergeCand is in the range of 1 to 5",
                "5 Invalid slice skipped"}));
  EXPECT_TRUE(lastInfo().parsed_valid);  // the header was read; the slice is dropped

  // A header whose reading fails is an entropy error: the unit is dropped.
  s.slice.five_minus_max_num_merge_cand = 0;
  s.slice.alignment_bit = false;
  const size_t sent = log.sentSamples().size();
  EXPECT_EQ(texts(put(writeSlice(s.slice, s.sps, s.pps))),
            (std::vector<std::string>{"0 Slice: NALU TRAIL_R", "-897 Error in entropy decoder"}));
  EXPECT_EQ(log.sentSamples().size(), sent);
}

TEST_F(DecoderHeaders, WarningsAreReportedAndTheSetsKept) {
  TestStream s = pSliceStream();
  s.sps.stop_bit = false;
  s.sps.max_transform_hierarchy_depth_intra = 3;
  put(writeVps(s.vps));
  EXPECT_EQ(texts(put(writeSps(s.sps))),
            (std::vector<std::string>{
                "0 NALU SPS_NUT",
                "10 Warning: invalid stream. rbsp_stop_one_bit in SPS is not equal to 1. Possibly SPS is corrupted",
                "0 bitdepth luma   8b", "0 bitdepth chroma 8b"}));
  put(writePps(s.pps));
  const std::vector<uint8_t> slice = writeSlice(s.slice, s.sps, s.pps);
  // The depth warning comes with every slice that uses the SPS.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(texts(put(slice)),
              (std::vector<std::string>{"0 Slice: NALU TRAIL_R",
                                        "13 sps_max_transform_heirarhy_depth_intra is out of borders [0, "
                                        "log2CtuSize - log2MinTrafoSize]"}));
  }
}

TEST_F(DecoderHeaders, RefusedSetsAreNotStoredButStillReported) {
  TestStream s = pSliceStream();
  put(writeVps(s.vps));
  SpsSyntax badChroma = s.sps;
  badChroma.chroma_format_idc = 5;
  EXPECT_EQ(texts(put(writeSps(badChroma))), std::vector<std::string>{"0 NALU SPS_NUT"});
  EXPECT_FALSE(lastInfo().parsed_valid);
  SpsSyntax badId = s.sps;
  badId.sps_seq_parameter_set_id = 16;
  EXPECT_EQ(texts(put(writeSps(badId))), (std::vector<std::string>{"0 NALU SPS_NUT", "-959 Bad SPS"}));
  EXPECT_FALSE(lastInfo().parsed_valid);
  PpsSyntax badPps = s.pps;
  badPps.pps_pic_parameter_set_id = 64;
  EXPECT_EQ(texts(put(writePps(badPps))), (std::vector<std::string>{"0 NALU PPS_NUT", "-938 Bad PPS"}));
  put(writePps(s.pps));
  EXPECT_EQ(texts(put(writeSlice(s.slice, s.sps, s.pps))),
            (std::vector<std::string>{"0 Slice: NALU TRAIL_R",
                                      "5 Skipped slice because SPS, PPS or RPS referenced not available"}));
  EXPECT_EQ(log.sentSamples().size(), 6u);
}

// Real streams through the interface: every unit is taken and reported,
// every header with its record, and nothing is refused.
TEST_F(DecoderHeaders, X265AndHeicStreamsPassWithoutARefusal) {
  for (const std::string name : {"main-420-8", "main10-422-wpp-slices", "mono-400-12", "heic-422-q90"}) {
    std::ifstream f(std::string(HEVC_STREAMS_DIR) + "/" + name + ".hevc", std::ios::binary);
    const std::vector<uint8_t> stream{std::istreambuf_iterator<char>(f), {}};
    for (const auto& nal : splitAnnexB(stream)) {
      const size_t sent = log.sentSamples().size();
      // Headers are what is checked here: the slice data may fail (-897),
      // for the x265 streams hold P and B pictures, whose CTUs do not
      // reconstruct until inter prediction joins the decoder, and the HEIC
      // excerpt holds only the start of its slice.
      for (const Notice& n : put(nal)) EXPECT_TRUE(n.code >= 0 || n.code == -897) << name << ": " << n.text;
      ASSERT_EQ(log.sentSamples().size(), sent + 1) << name;
      const tz7_NalInfo info = lastInfo();
      const bool parsed = info.nal_unit_type <= 21 || (info.nal_unit_type >= 32 && info.nal_unit_type <= 34);
      EXPECT_EQ(info.parsed_valid != 0, parsed) << name << " type " << int{info.nal_unit_type};
      EXPECT_EQ(hevc_dec_release_sample(decoder, log.sentSamples().back().first), HEVC_OK);
    }
  }
}

}  // namespace
}  // namespace hevc_test
