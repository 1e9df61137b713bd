// CTUs of known syntax written bin by bin with the test-side coder, their
// contexts chosen as H.265 9.3.4.2 says, and read back into the records:
// skipped CUs with their neighbour-dependent contexts, and QP deltas with
// their prediction and wrap-around.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "hevc/tests/cabac_writer.h"
#include "hevc/tests/entropy_walk.h"
#include "hevc/tests/syntax_harness.h"

namespace hevc_test {
namespace {

using namespace wqkhevc;

// Initialisation values (H.265 Tables 9-5 to 9-31) of the elements these
// CTUs use, for I (initType 0) and P (initType 1) slices.
constexpr int kSplitCuI = 139;
constexpr int kSplitCuP = 107;
constexpr int kSkipP[3] = {197, 185, 201};
constexpr int kMergeIdxP = 122;

std::vector<std::vector<uint8_t>> unitsOf(const TestStream& s) {
  return {writeVps(s.vps), writeSps(s.sps), writePps(s.pps), writeSlice(s.slice, s.sps, s.pps)};
}

EntropyWalker walk(const std::vector<std::vector<uint8_t>>& units) {
  EntropyWalker walker(true);
  for (const auto& nal : units) walker.put(nal);
  walker.finish();
  for (const auto& failure : walker.failures) ADD_FAILURE() << failure;
  return walker;
}

TEST(CtuSyntax, SkippedCusTakeTheirContextsFromSkippedNeighbours) {
  // A P picture of 4x4 CTBs, each one skipped 16x16 CU with merge_idx
  // running through 0 to 4 (a context bin, then bypass bins up to
  // MaxNumMergeCand - 1).
  TestStream s = pSliceStream();
  const int qp = 26 + static_cast<int>(s.slice.slice_qp_delta);
  TestContext split = initTestContext(kSplitCuP, qp);
  TestContext skip[3] = {initTestContext(kSkipP[0], qp), initTestContext(kSkipP[1], qp), initTestContext(kSkipP[2], qp)};
  TestContext merge = initTestContext(kMergeIdxP, qp);
  CabacWriter w;
  for (int ctb = 0; ctb < 16; ++ctb) {
    const int column = ctb % 4;
    const int row = ctb / 4;
    w.bin(split, 0);
    // Left and above are skipped whenever they exist.
    w.bin(skip[(column > 0 ? 1 : 0) + (row > 0 ? 1 : 0)], 1);
    const int mergeIdx = ctb % 5;
    for (int bin = 0; bin < 4; ++bin) {
      const int value = bin < mergeIdx ? 1 : 0;
      if (bin == 0) {
        w.bin(merge, value);
      } else {
        w.bypass(value);
      }
      if (!value) break;
    }
    w.terminate(ctb == 15 ? 1 : 0);
  }
  w.bits().alignZero();
  s.slice.data = w.bytes();

  const EntropyWalker walker = walk(unitsOf(s));
  ASSERT_EQ(walker.records.size(), 16u);
  for (int ctb = 0; ctb < 16; ++ctb) {
    const CtuSyntax& r = walker.records[static_cast<size_t>(ctb)];
    ASSERT_EQ(r.cuCount, 1);
    EXPECT_EQ(r.cu[0].predMode, kPredSkip);
    EXPECT_EQ(r.cu[0].log2Size, 4);
    EXPECT_EQ(r.cu[0].qpY, qp);
    ASSERT_EQ(r.puCount, 1);
    EXPECT_EQ(r.pu[0].flags, kPuMerge);
    EXPECT_EQ(r.pu[0].mergeIdx, ctb % 5);
    // One transform unit with nothing coded.
    ASSERT_EQ(r.tuCount, 1);
    EXPECT_EQ(r.tu[0].cbfLuma | r.tu[0].cbfCb | r.tu[0].cbfCr | r.tu[0].trafoDepth, 0);
    EXPECT_EQ(r.end_of_slice, ctb == 15 ? 1 : 0);
  }
}

// One intra 16x16 CU per CTB whose luma block holds a single DC level of
// 1 and whose first transform unit carries cu_qp_delta_abs and its sign.
struct QpCase {
  const char* name;
  int bitDepth;
  int sliceQpDelta;  // on init_qp 26
  std::vector<int> deltas;
  std::vector<int> expected;  // QpY per CTB
};

// The slice data of each segment; a segment ends after each CTB listed in
// `segmentEnds` and after the last, and the contexts carry on from one to
// the next, as dependent segments take them.
std::vector<std::vector<uint8_t>> qpDeltaData(int sliceQp, const std::vector<int>& deltas,
                                              const std::vector<size_t>& segmentEnds = {}) {
  // I-slice contexts.
  TestContext split = initTestContext(kSplitCuI, sliceQp);
  TestContext prevIntra = initTestContext(184, sliceQp);
  TestContext chroma = initTestContext(63, sliceQp);
  TestContext splitTransform = initTestContext(138, sliceQp);  // ctxInc 1: 16x16
  TestContext cbfChroma = initTestContext(94, sliceQp);        // depth 0
  TestContext cbfLuma = initTestContext(141, sliceQp);         // depth 0
  TestContext qpDelta[2] = {initTestContext(154, sliceQp), initTestContext(154, sliceQp)};
  TestContext lastX = initTestContext(125, sliceQp);  // 16x16 luma, ctxInc 6
  TestContext lastY = initTestContext(125, sliceQp);
  TestContext greater1 = initTestContext(92, sliceQp);  // ctxSet 0, greater1Ctx 1
  std::vector<std::vector<uint8_t>> segments;
  CabacWriter w;
  for (size_t ctb = 0; ctb < deltas.size(); ++ctb) {
    w.bin(split, 0);
    w.bin(prevIntra, 1);
    w.bypass(0);       // mpm_idx 0
    w.bin(chroma, 0);  // same mode as luma
    w.bin(splitTransform, 0);
    w.bin(cbfChroma, 0);  // cbf_cb
    w.bin(cbfChroma, 0);  // cbf_cr
    w.bin(cbfLuma, 1);
    // cu_qp_delta_abs: a prefix of up to 5 bins, then a 0th-order
    // Exp-Golomb suffix; then the sign.
    const int magnitude = deltas[ctb] < 0 ? -deltas[ctb] : deltas[ctb];
    for (int bin = 0; bin < 5; ++bin) {
      w.bin(qpDelta[bin == 0 ? 0 : 1], bin < magnitude ? 1 : 0);
      if (bin >= magnitude) break;
    }
    if (magnitude >= 5) {
      uint32_t rest = static_cast<uint32_t>(magnitude - 5);
      int k = 0;
      while (rest >= (1u << k)) {
        w.bypass(1);
        rest -= 1u << k;
        ++k;
      }
      w.bypass(0);
      w.bypassBins(rest, k);
    }
    if (magnitude > 0) w.bypass(deltas[ctb] < 0 ? 1 : 0);
    // residual_coding: last position (0, 0), greater1 flag 0, positive.
    w.bin(lastX, 0);
    w.bin(lastY, 0);
    w.bin(greater1, 0);
    w.bypass(0);
    const bool end = ctb + 1 == deltas.size() ||
                     std::find(segmentEnds.begin(), segmentEnds.end(), ctb) != segmentEnds.end();
    w.terminate(end ? 1 : 0);
    if (end) {
      w.bits().alignZero();
      segments.push_back(w.bytes());
      w = CabacWriter();
    }
  }
  return segments;
}

TEST(CtuSyntax, QpDeltasPredictFromTheCuBeforeAndWrapAround) {
  const QpCase cases[] = {
      {"small steps", 8, 0, {1, -2, 3, 0}, {27, 25, 28, 28}},
      {"a prefix of five with no suffix is five", 8, 0, {5, -5, 6, 12}, {31, 26, 32, 44}},
      {"51 plus one wraps to 0", 8, 25, {1, -1, 0, 0}, {0, 51, 51, 51}},
      {"10 bits reach below zero and wrap at -12", 10, -26, {-12, -1, 1, 12}, {-12, 51, -12, 0}},
  };
  for (const QpCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestStream s;
    s.sps.pic_width_in_luma_samples = 16 * c.deltas.size();
    s.sps.pic_height_in_luma_samples = 16;
    s.sps.bit_depth_luma_minus8 = static_cast<uint64_t>(c.bitDepth - 8);
    s.sps.bit_depth_chroma_minus8 = static_cast<uint64_t>(c.bitDepth - 8);
    if (c.bitDepth > 8) s.sps.ptl.general_profile_idc = 2;
    s.pps.cu_qp_delta_enabled_flag = true;
    s.slice.nal_unit_type = 19;
    s.slice.slice_qp_delta = c.sliceQpDelta;
    s.slice.data = qpDeltaData(26 + c.sliceQpDelta, c.deltas).front();
    const EntropyWalker walker = walk(unitsOf(s));
    ASSERT_EQ(walker.records.size(), c.deltas.size());
    for (size_t ctb = 0; ctb < c.deltas.size(); ++ctb) {
      const CtuSyntax& r = walker.records[ctb];
      ASSERT_EQ(r.cuCount, 1);
      EXPECT_EQ(r.cu[0].predMode, kPredIntra);
      EXPECT_EQ(r.cu[0].qpY, c.expected[ctb]) << "CTB " << ctb;
      EXPECT_EQ(walker.averageQp[ctb], c.expected[ctb]) << "one CU, one QP";
      EXPECT_EQ(r.pu[0].intraModeY, 0) << "planar, the first candidate without neighbours";
      EXPECT_EQ(r.pu[0].intraModeC, kChromaModeSameAsLuma);
      ASSERT_EQ(r.tuCount, 1);
      EXPECT_EQ(r.tu[0].cbfLuma, 1);
      EXPECT_EQ(walker.coefficients[ctb * 3 * 4096], 1) << "the DC level";
    }
  }
}

// A 64x64 CTU cut into 8x8 intra CUs of four 4x4 prediction units each
// fills every CU, PU and TU record, in z-order.
TEST(CtuSyntax, A64x64CtuOfNxNCusFillsEveryRecord) {
  TestStream s;
  s.sps.log2_diff_max_min_luma_coding_block_size = 3;   // CTB 64, CU 8
  s.sps.log2_diff_max_min_luma_transform_block_size = 3;  // TB 4 to 32
  s.slice.nal_unit_type = 19;
  const int qp = 26;
  TestContext split[3] = {initTestContext(kSplitCuI, qp), initTestContext(141, qp), initTestContext(157, qp)};
  TestContext partMode = initTestContext(184, qp);
  TestContext prevIntra = initTestContext(184, qp);
  TestContext chroma = initTestContext(63, qp);
  TestContext cbfChroma = initTestContext(94, qp);
  TestContext cbfLuma = initTestContext(111, qp);  // depth 1
  CabacWriter w;
  // Inside the CTU every neighbour is an 8x8 CU, deeper than any node
  // above it; the picture's edges have none.
  const auto node = [&](auto& self, int x0, int y0, int depth) -> void {
    if (depth < 3) {
      w.bin(split[(x0 > 0 ? 1 : 0) + (y0 > 0 ? 1 : 0)], 1);
      const int half = 32 >> depth;
      for (int k = 0; k < 4; ++k) self(self, x0 + (k & 1) * half, y0 + (k >> 1) * half, depth + 1);
      return;
    }
    w.bin(partMode, 0);  // NxN
    for (int j = 0; j < 4; ++j) w.bin(prevIntra, 1);
    for (int j = 0; j < 4; ++j) w.bypass(0);  // mpm_idx 0
    w.bin(chroma, 0);
    w.bin(cbfChroma, 0);
    w.bin(cbfChroma, 0);
    for (int j = 0; j < 4; ++j) w.bin(cbfLuma, 0);
  };
  node(node, 0, 0, 0);
  w.terminate(1);
  w.bits().alignZero();
  s.slice.data = w.bytes();

  const EntropyWalker walker = walk(unitsOf(s));
  ASSERT_EQ(walker.records.size(), 1u);
  const CtuSyntax& r = walker.records[0];
  ASSERT_EQ(r.cuCount, kMaxCusPerCtu);
  ASSERT_EQ(r.puCount, kMaxPusPerCtu);
  ASSERT_EQ(r.tuCount, kMaxTusPerCtu);
  for (int i = 0; i < kMaxCusPerCtu; ++i) {
    // The i-th CU in z-order: x and y interleave the bits of i.
    int x = 0;
    int y = 0;
    for (int bit = 0; bit < 3; ++bit) {
      x |= ((i >> (2 * bit)) & 1) << bit;
      y |= ((i >> (2 * bit + 1)) & 1) << bit;
    }
    EXPECT_EQ(r.cu[i].position, static_cast<uint32_t>(x * 8) << 16 | static_cast<uint32_t>(y * 8)) << i;
    EXPECT_EQ(r.cu[i].partMode, kPartNxN);
    EXPECT_EQ(r.cu[i].log2Size, 3);
  }
  for (int i = 0; i < kMaxTusPerCtu; ++i) EXPECT_EQ(r.tu[i].trafoDepth, 1) << i;
}

// A dependent slice segment goes on predicting from the QpY of the CU
// before it, in the segment before.
TEST(CtuSyntax, DependentSegmentsCarryTheQpPredictionOn) {
  TestStream s;
  s.sps.pic_width_in_luma_samples = 64;
  s.sps.pic_height_in_luma_samples = 16;
  s.pps.cu_qp_delta_enabled_flag = true;
  s.pps.dependent_slice_segments_enabled_flag = true;
  s.slice.nal_unit_type = 19;
  const std::vector<std::vector<uint8_t>> data = qpDeltaData(26, {3, 2, -1, 4}, {0, 2});
  ASSERT_EQ(data.size(), 3u);
  std::vector<std::vector<uint8_t>> units = {writeVps(s.vps), writeSps(s.sps), writePps(s.pps)};
  const uint64_t addresses[3] = {0, 1, 3};
  for (size_t k = 0; k < data.size(); ++k) {
    SliceSyntax slice = s.slice;
    slice.first_slice_segment_in_pic_flag = k == 0;
    slice.dependent_slice_segment_flag = k > 0;
    slice.slice_segment_address = addresses[k];
    slice.data = data[k];
    units.push_back(writeSlice(slice, s.sps, s.pps));
  }
  const EntropyWalker walker = walk(units);
  ASSERT_EQ(walker.records.size(), 4u);
  const int expected[4] = {29, 31, 30, 34};
  for (size_t ctb = 0; ctb < 4; ++ctb) EXPECT_EQ(walker.records[ctb].cu[0].qpY, expected[ctb]) << "CTB " << ctb;
  EXPECT_EQ(walker.stats.segments, 3);
}

TEST(CtuSyntax, TheAverageQpWeighsEachCuByItsArea) {
  QpAverage average;
  for (int i = 0; i < 3; ++i) average.add(30, 4);
  average.add(34, 4);
  average.compute();
  EXPECT_EQ(average.average, 31);
  EXPECT_EQ(average.area, 1024);
}

}  // namespace
}  // namespace hevc_test
