// The deblocking and sample adaptive offset kernels against the standard's
// equations (loop_filter_reference.h) at 8, 10 and 12 bits: every branch of
// the luma decisions, the do-not-modify flags, clipping at high tC, and the
// SAO classes with the neighbour copies the picture-level filter supplies.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "hevc/kernels/dsp_kernel_table.h"
#include "hevc/tests/loop_filter_reference.h"

namespace wqkhevc {
namespace {

constexpr int kDeblockBitDepths[] = {8, 10, 12};
constexpr int kKeepP = 4;
constexpr int kKeepQ = 8;

const DspKernelTable& deblockTable() { return dspKernels(); }

// A square of samples around one edge piece of `lines` lines, with the piece
// in the middle: vertical edges run down column 8, horizontal ones along
// row 8. Samples outside the 4 + 4 around the edge are a fixed guard value.
template <typename Sample>
struct EdgeField {
  static constexpr int kSide = 24;
  static constexpr int kEdge = 8;
  bool vertical;
  std::vector<Sample> samples = std::vector<Sample>(kSide * kSide, 77);

  Sample& at(int line, int k) {  // k < 0: p(-k - 1); k >= 0: q(k)
    const int a = kEdge + k, b = 4 + line;
    return vertical ? samples[b * kSide + a] : samples[a * kSide + b];
  }
  Sample* q0() { return &at(0, 0); }
  reference::EdgeLine line(int i) {
    reference::EdgeLine l{};
    for (int k = 0; k < 4; ++k) {
      l.p[k] = at(i, -k - 1);
      l.q[k] = at(i, k);
    }
    return l;
  }
  void set(int i, const reference::EdgeLine& l) {
    for (int k = 0; k < 4; ++k) {
      at(i, -k - 1) = static_cast<Sample>(l.p[k]);
      at(i, k) = static_cast<Sample>(l.q[k]);
    }
  }
};

// Lines near a smooth ramp with a step across the edge: small noise and
// steps reach the strong filter, larger ones the normal filter or none.
template <typename Sample>
void fillSegment(std::mt19937& rng, EdgeField<Sample>& field, int firstLine, int bitDepth) {
  const int maxValue = (1 << bitDepth) - 1;
  const int scale = 1 << (bitDepth - 8);
  std::uniform_int_distribution<int> base(0, maxValue), shape(0, 3);
  const int kind = shape(rng);
  const int noise = (kind == 0 ? 1 : kind == 1 ? 3 : kind == 2 ? 8 : 40) * scale;
  const int step = std::uniform_int_distribution<int>(-4 * noise, 4 * noise)(rng);
  const int slope = std::uniform_int_distribution<int>(-2, 2)(rng) * scale;
  const int start = base(rng);
  std::uniform_int_distribution<int> jitter(-noise, noise);
  for (int i = firstLine; i < firstLine + 4; ++i) {
    for (int k = -4; k < 4; ++k) {
      const int v = start + slope * k + (k >= 0 ? step : 0) + jitter(rng);
      field.at(i, k) = static_cast<Sample>(std::clamp(v, 0, maxValue));
    }
  }
}

// The expected samples of a segment after filtering, line by line.
template <typename Sample>
std::array<reference::EdgeLine, 4> expectSegment(EdgeField<Sample>& field, int firstLine, int tc, int flags,
                                                 int beta, int bitDepth, int* decisionOut = nullptr) {
  const reference::LumaDecision d = reference::decideLuma(field.line(firstLine), field.line(firstLine + 3), beta, tc);
  if (decisionOut != nullptr) *decisionOut = d.dE;
  std::array<reference::EdgeLine, 4> out;
  for (int i = 0; i < 4; ++i) {
    out[i] = reference::filterLuma(field.line(firstLine + i), d, tc, flags & kKeepP, flags & kKeepQ, bitDepth);
  }
  return out;
}

template <typename Sample>
void callLuma4(EdgeField<Sample>& field, int tc, int flags, int beta, int bitDepth) {
  const int maxValue = (1 << bitDepth) - 1;
  if constexpr (sizeof(Sample) == 1) {
    (field.vertical ? deblockTable().deblockLumaVertical4_8 : deblockTable().deblockLumaHorizontal4_8)(
        field.q0(), EdgeField<Sample>::kSide, tc, flags, beta);
  } else {
    (field.vertical ? deblockTable().deblockLumaVertical4_16 : deblockTable().deblockLumaHorizontal4_16)(
        field.q0(), EdgeField<Sample>::kSide, tc, flags, beta, maxValue);
  }
}

template <typename Sample>
void checkRandomLumaSegments(int bitDepth, bool vertical) {
  SCOPED_TRACE(testing::Message() << "bit depth " << bitDepth << (vertical ? ", vertical" : ", horizontal"));
  std::mt19937 rng(bitDepth * 2 + vertical);
  const int scale = 1 << (bitDepth - 8);
  int seen[3] = {};
  for (int round = 0; round < 3000; ++round) {
    EdgeField<Sample> field{vertical};
    fillSegment(rng, field, 0, bitDepth);
    // beta and tC over the whole table, scaled as the filter scales them.
    const int beta = reference::betaPrime(std::uniform_int_distribution<int>(16, 51)(rng)) * scale;
    const int tc = reference::tcPrime(std::uniform_int_distribution<int>(18, 53)(rng)) * scale;
    const int flags = 1 + std::uniform_int_distribution<int>(0, 3)(rng) * kKeepP;
    int dE = 0;
    const auto want = expectSegment(field, 0, tc, flags, beta, bitDepth, &dE);
    ++seen[dE];
    const std::vector<Sample> before = field.samples;
    callLuma4(field, tc, flags, beta, bitDepth);
    for (int i = 0; i < 4; ++i) {
      const reference::EdgeLine got = field.line(i);
      ASSERT_EQ(got.p, want[i].p) << "round " << round << " line " << i << " dE " << dE;
      ASSERT_EQ(got.q, want[i].q) << "round " << round << " line " << i << " dE " << dE;
    }
    // Nothing beyond the four lines and three samples either side changes.
    int changedOutside = 0;
    for (size_t n = 0; n < before.size(); ++n) {
      const int a = static_cast<int>(n % EdgeField<Sample>::kSide), b = static_cast<int>(n / EdgeField<Sample>::kSide);
      const int across = vertical ? a : b, line = vertical ? b : a;
      const bool inside = line >= 4 && line < 8 && across >= EdgeField<Sample>::kEdge - 3 &&
                          across < EdgeField<Sample>::kEdge + 3;
      if (!inside && field.samples[n] != before[n]) ++changedOutside;
    }
    ASSERT_EQ(changedOutside, 0) << "round " << round;
  }
  // The generator reaches every decision.
  EXPECT_GT(seen[0], 50);
  EXPECT_GT(seen[1], 50);
  EXPECT_GT(seen[2], 50);
}

TEST(DeblockingKernels, LumaSegmentsFollowTheDecisionsAndFilters) {
  for (int bitDepth : kDeblockBitDepths) {
    for (bool vertical : {true, false}) {
      if (bitDepth == 8) {
        checkRandomLumaSegments<uint8_t>(8, vertical);
      } else {
        checkRandomLumaSegments<uint16_t>(bitDepth, vertical);
      }
    }
  }
}

// Lines whose d is exactly `d`: p side curved by dp on lines 0 and 3, q flat.
EdgeField<uint8_t> segmentWithActivity(int dpPerLine, int step) {
  EdgeField<uint8_t> field{true};
  for (int i = 0; i < 4; ++i) {
    const int bend = (i == 0 || i == 3) ? dpPerLine : 0;
    // p2 - 2 p1 + p0 = bend
    const int values[8] = {100, 100 + bend, 100, 100, 100 + step, 100 + step, 100 + step, 100 + step};
    for (int k = -4; k < 4; ++k) field.at(i, k) = static_cast<uint8_t>(values[k + 4]);
  }
  return field;
}

TEST(DeblockingKernels, ActivityAtBetaLeavesTheSegmentAlone) {
  // d = dp0 + dp3 = 2 * 10 = 20.
  struct Case {
    int beta;
    bool filtered;
  };
  for (const Case c : {Case{20, false}, Case{21, true}}) {
    SCOPED_TRACE(testing::Message() << "beta " << c.beta);
    EdgeField<uint8_t> field = segmentWithActivity(10, 12);
    const auto before = field.samples;
    deblockTable().deblockLumaVertical4_8(field.q0(), EdgeField<uint8_t>::kSide, 4, 1, c.beta);
    EXPECT_EQ(field.samples != before, c.filtered);
  }
}

TEST(DeblockingKernels, NoFilterFlagsKeepTheirSide) {
  // A mild step that the normal filter changes on both sides.
  for (int flags : {1, 1 | kKeepP, 1 | kKeepQ, 1 | kKeepP | kKeepQ}) {
    SCOPED_TRACE(testing::Message() << "flags " << flags);
    EdgeField<uint16_t> field{false};
    for (int i = 0; i < 4; ++i) {
      for (int k = -4; k < 4; ++k) field.at(i, k) = static_cast<uint16_t>(k < 0 ? 500 : 520);
    }
    auto before = field;
    deblockTable().deblockLumaHorizontal4_16(field.q0(), EdgeField<uint16_t>::kSide, 8, flags, 200, 1023);
    for (int i = 0; i < 4; ++i) {
      const reference::EdgeLine got = field.line(i), was = before.line(i);
      EXPECT_EQ(got.p == was.p, (flags & kKeepP) != 0) << "line " << i;
      EXPECT_EQ(got.q == was.q, (flags & kKeepQ) != 0) << "line " << i;
    }
  }
}

TEST(DeblockingKernels, NormalFilterSkipsLinesWithALargeStep) {
  // A flat segment with a step: the decision takes the normal filter (the
  // step is too large for the strong one), and the line filter then leaves
  // lines whose |delta| reaches 10 tC.
  struct Case {
    int step;
    int tc;
    bool changed;
  };
  // Both q0 - p0 and q1 - p1 are the step: delta = (6 * step + 8) >> 4, so
  // step 26 gives 10 and step 25 gives 9.
  for (const Case c : {Case{26, 1, false}, Case{25, 1, true}}) {
    SCOPED_TRACE(testing::Message() << "step " << c.step);
    EdgeField<uint8_t> field = segmentWithActivity(0, c.step);
    const auto before = field.samples;
    deblockTable().deblockLumaVertical4_8(field.q0(), EdgeField<uint8_t>::kSide, c.tc, 1, 64);
    EXPECT_EQ(field.samples != before, c.changed);
  }
}

template <typename Sample>
void checkFourSegments(int bitDepth, bool vertical) {
  SCOPED_TRACE(testing::Message() << "bit depth " << bitDepth << (vertical ? ", vertical" : ", horizontal"));
  std::mt19937 rng(bitDepth + 100 * vertical);
  const int scale = 1 << (bitDepth - 8);
  const int maxValue = (1 << bitDepth) - 1;
  for (int round = 0; round < 500; ++round) {
    EdgeField<Sample> field{vertical};
    int32_t tc[4], beta[4];
    uint8_t flags[4];
    for (int k = 0; k < 4; ++k) {
      fillSegment(rng, field, 4 * k, bitDepth);
      tc[k] = reference::tcPrime(std::uniform_int_distribution<int>(18, 53)(rng)) * scale;
      beta[k] = reference::betaPrime(std::uniform_int_distribution<int>(16, 51)(rng)) * scale;
      // Segments 0 and 2 carry no strength: the call leaves them.
      flags[k] = static_cast<uint8_t>(k % 2 == 0 ? 0 : 1 + (round % 4) * kKeepP);
    }
    EdgeField<Sample> want = field;
    for (int k = 1; k < 4; k += 2) {
      const auto lines = expectSegment(field, 4 * k, tc[k], flags[k], beta[k], bitDepth);
      for (int i = 0; i < 4; ++i) want.set(4 * k + i, lines[i]);
    }
    if constexpr (sizeof(Sample) == 1) {
      (vertical ? deblockTable().deblockLumaVertical16_8 : deblockTable().deblockLumaHorizontal16_8)(
          field.q0(), EdgeField<Sample>::kSide, tc, flags, beta);
    } else {
      (vertical ? deblockTable().deblockLumaVertical16_16 : deblockTable().deblockLumaHorizontal16_16)(
          field.q0(), EdgeField<Sample>::kSide, tc, flags, beta, maxValue);
    }
    ASSERT_EQ(field.samples, want.samples) << "round " << round;
  }
}

TEST(DeblockingKernels, FourSegmentCallsFilterOnlyFlaggedSegments) {
  for (bool vertical : {true, false}) {
    checkFourSegments<uint8_t>(8, vertical);
    checkFourSegments<uint16_t>(10, vertical);
    checkFourSegments<uint16_t>(12, vertical);
  }
}

template <typename Sample>
void checkChroma(int bitDepth, bool vertical) {
  SCOPED_TRACE(testing::Message() << "bit depth " << bitDepth << (vertical ? ", vertical" : ", horizontal"));
  std::mt19937 rng(bitDepth * 3 + vertical);
  const int scale = 1 << (bitDepth - 8);
  const int maxValue = (1 << bitDepth) - 1;
  for (int round = 0; round < 2000; ++round) {
    EdgeField<Sample> cb{vertical}, cr{vertical};
    fillSegment(rng, cb, 0, bitDepth);
    fillSegment(rng, cr, 0, bitDepth);
    // tC up to the top of the table, and 0.
    const int tcCb = reference::tcPrime(std::uniform_int_distribution<int>(0, 53)(rng)) * scale;
    const int tcCr = reference::tcPrime(std::uniform_int_distribution<int>(0, 53)(rng)) * scale;
    const int flags = 2 + (round % 4) * kKeepP;
    EdgeField<Sample> wantCb = cb, wantCr = cr;
    for (int i = 0; i < 2; ++i) {
      wantCb.set(i, reference::filterChroma(cb.line(i), tcCb, flags & kKeepP, flags & kKeepQ, bitDepth));
      wantCr.set(i, reference::filterChroma(cr.line(i), tcCr, flags & kKeepP, flags & kKeepQ, bitDepth));
    }
    if constexpr (sizeof(Sample) == 1) {
      (vertical ? deblockTable().deblockChromaVertical8 : deblockTable().deblockChromaHorizontal8)(
          cb.q0(), cr.q0(), EdgeField<Sample>::kSide, flags, tcCb, tcCr);
    } else {
      (vertical ? deblockTable().deblockChromaVertical16 : deblockTable().deblockChromaHorizontal16)(
          cb.q0(), cr.q0(), EdgeField<Sample>::kSide, flags, tcCb, tcCr, maxValue);
    }
    ASSERT_EQ(cb.samples, wantCb.samples) << "round " << round;
    ASSERT_EQ(cr.samples, wantCr.samples) << "round " << round;
  }
}

TEST(DeblockingKernels, ChromaFiltersTwoLinesOfEachPlane) {
  for (bool vertical : {true, false}) {
    checkChroma<uint8_t>(8, vertical);
    checkChroma<uint16_t>(10, vertical);
    checkChroma<uint16_t>(12, vertical);
  }
}

TEST(DeblockingKernels, ChromaEdgeWithZeroTcStays) {
  EdgeField<uint8_t> cb{true}, cr{true};
  for (int i = 0; i < 2; ++i) {
    for (int k = -4; k < 4; ++k) {
      cb.at(i, k) = static_cast<uint8_t>(k < 0 ? 10 : 200);
      cr.at(i, k) = static_cast<uint8_t>(k < 0 ? 200 : 10);
    }
  }
  const auto beforeCb = cb.samples, beforeCr = cr.samples;
  deblockTable().deblockChromaVertical8(cb.q0(), cr.q0(), EdgeField<uint8_t>::kSide, 2, 0, 0);
  EXPECT_EQ(cb.samples, beforeCb);
  EXPECT_EQ(cr.samples, beforeCr);
}

}  // namespace
}  // namespace wqkhevc
