// The deblocking decisions and edge filters: one 4-line luma segment, four
// of them in a row, and two lines of Cb and Cr together.
#include <cstddef>
#include <cstdlib>

#include "hevc/kernels/sample_math.h"
#include "hevc/kernels/scalar_kernels.h"

namespace wqkhevc::kernels {
namespace {

// A set bit leaves that side's samples unwritten; they are still read for the decisions and for
// filtering the other side.
constexpr int kKeepP = 1 << 2;
constexpr int kKeepQ = 1 << 3;

// One line across the edge: p(k) and q(k) are the k-th samples away from it.
template <typename Sample>
struct Line {
  Sample* q0;
  ptrdiff_t across;  // from one sample to the next one away from the edge on the Q side
  // The P side starts one step before q0: with across 1, p(0) is q0[-1] and p(3) is q0[-4].
  int p(int k) const { return q0[-(k + 1) * across]; }
  int q(int k) const { return q0[k * across]; }
  // The setters narrow without clipping, so the value must already fit the sample range.
  void setP(int k, int v) const { q0[-(k + 1) * across] = static_cast<Sample>(v); }
  void setQ(int k, int v) const { q0[k * across] = static_cast<Sample>(v); }
};

// std::clamp needs low <= high, so reach, and with it tc, must not be negative.
int clampAround(int value, int centre, int reach) { return std::clamp(value, centre - reach, centre + reach); }

// Changes three samples on each side, each by at most 2 * tc. No clip to the sample maximum is
// needed: each rounded mean lies within the range of its inputs, and clamping only moves it
// towards the old sample. With P flat at 100, Q flat at 108 and tc 4, the six samples nearest the
// edge become 101, 102, 103 and 105, 106, 107.
template <typename Sample>
void strongFilter(const Line<Sample>& l, int tc, int flags) {
  // All eight samples are read before the first write, because each output is computed from
  // unfiltered values.
  const int p0 = l.p(0), p1 = l.p(1), p2 = l.p(2), p3 = l.p(3);
  const int q0 = l.q(0), q1 = l.q(1), q2 = l.q(2), q3 = l.q(3);
  const int reach = 2 * tc;
  if (!(flags & kKeepP)) {
    l.setP(0, clampAround((p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3, p0, reach));
    l.setP(1, clampAround((p2 + p1 + p0 + q0 + 2) >> 2, p1, reach));
    l.setP(2, clampAround((2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3, p2, reach));
  }
  if (!(flags & kKeepQ)) {
    l.setQ(0, clampAround((p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3, q0, reach));
    l.setQ(1, clampAround((p0 + q0 + q1 + q2 + 2) >> 2, q1, reach));
    l.setQ(2, clampAround((p0 + q0 + q1 + 3 * q2 + 2 * q3 + 4) >> 3, q2, reach));
  }
}

// Moves p0 and q0 towards each other by delta, and p1 and q1 by about half as much where dEp and
// dEq allow. With P flat at 100, Q flat at 108 and tc 2, delta is (72 - 24 + 8) >> 4 = 3, clamped
// to 2: p0 and q0 become 102 and 106, p1 and q1 become 101 and 107.
template <typename Sample>
void normalFilter(const Line<Sample>& l, int tc, int flags, bool dEp, bool dEq, int maxValue) {
  const int p0 = l.p(0), p1 = l.p(1), p2 = l.p(2);
  const int q0 = l.q(0), q1 = l.q(1), q2 = l.q(2);
  int delta = (9 * (q0 - p0) - 3 * (q1 - p1) + 8) >> 4;
  // A step this large is taken as picture content and the line stays as it is. With tc 0 this
  // returns for every line.
  if (std::abs(delta) >= 10 * tc) return;
  delta = std::clamp(delta, -tc, tc);
  const int half = tc >> 1;
  if (!(flags & kKeepP)) {
    l.setP(0, clipSample(p0 + delta, maxValue));
    if (dEp) l.setP(1, clipSample(p1 + std::clamp((((p2 + p0 + 1) >> 1) - p1 + delta) >> 1, -half, half), maxValue));
  }
  if (!(flags & kKeepQ)) {
    l.setQ(0, clipSample(q0 - delta, maxValue));
    if (dEq) l.setQ(1, clipSample(q1 + std::clamp((((q2 + q0 + 1) >> 1) - q1 - delta) >> 1, -half, half), maxValue));
  }
}

// Decisions on lines 0 and 3, then the same filter on all four lines.
template <typename Sample>
void lumaSegment(Sample* q0, ptrdiff_t alongEdge, ptrdiff_t across, int tc, int flags, int beta, int maxValue) {
  // alongEdge steps from one line to the next, across steps away from the edge; swapping the two
  // turns a vertical edge into a horizontal one.
  const Line<Sample> first{q0, across};
  const Line<Sample> last{q0 + 3 * alongEdge, across};
  const auto secondDifference = [](int a, int b, int c) { return std::abs(a - 2 * b + c); };
  const int dp0 = secondDifference(first.p(2), first.p(1), first.p(0));
  const int dq0 = secondDifference(first.q(2), first.q(1), first.q(0));
  const int dp3 = secondDifference(last.p(2), last.p(1), last.p(0));
  const int dq3 = secondDifference(last.q(2), last.q(1), last.q(0));
  // Too much curvature near the edge leaves the whole segment unfiltered; beta 0 always ends here,
  // as the sum cannot be negative.
  if (dp0 + dq0 + dp3 + dq3 >= beta) return;

  // Strong filtering needs both sides nearly flat and a small step at the edge. For beta 32 and tc
  // 4 the bounds are 8, 4 and 10, so a flat step of 8 passes; with tc 2 the last bound is 5 and it
  // fails.
  const auto strongLine = [&](const Line<Sample>& l, int dpq) {
    return 2 * dpq < (beta >> 2) && std::abs(l.p(3) - l.p(0)) + std::abs(l.q(0) - l.q(3)) < (beta >> 3) &&
           std::abs(l.p(0) - l.q(0)) < ((5 * tc + 1) >> 1);
  };
  // Both lines must pass. This is settled before the loop, which overwrites the samples it was
  // measured on.
  const bool strong = strongLine(first, dp0 + dq0) && strongLine(last, dp3 + dq3);
  // About 3/16 of beta, for instance 6 for beta 32; each side is compared on its own, so p1 may
  // change while q1 does not.
  const int sideBound = (beta + (beta >> 1)) >> 3;
  const bool dEp = dp0 + dp3 < sideBound;
  const bool dEq = dq0 + dq3 < sideBound;
  for (int i = 0; i < 4; ++i) {
    const Line<Sample> l{q0 + i * alongEdge, across};
    if (strong) {
      strongFilter(l, tc, flags);
    } else {
      normalFilter(l, tc, flags, dEp, dEq, maxValue);
    }
  }
}

// Changes only p0 and q0, and has no activity test: tc alone limits the change. Flat sides at 100
// and 108 give (32 - 8 + 4) >> 3 = 3 before the clamp.
template <typename Sample>
void chromaLines(Sample* q0, ptrdiff_t alongEdge, ptrdiff_t across, int flags, int tc, int maxValue) {
  for (int i = 0; i < 2; ++i) {
    const Line<Sample> l{q0 + i * alongEdge, across};
    const int p0 = l.p(0), q0v = l.q(0);
    const int delta = std::clamp((((q0v - p0) * 4) + l.p(1) - l.q(1) + 4) >> 3, -tc, tc);
    if (!(flags & kKeepP)) l.setP(0, clipSample(p0 + delta, maxValue));
    if (!(flags & kKeepQ)) l.setQ(0, clipSample(q0v - delta, maxValue));
  }
}

template <typename Sample>
void lumaFourSegments(Sample* q0, ptrdiff_t alongEdge, ptrdiff_t across, const int32_t* tc, const uint8_t* flags,
                      const int32_t* beta, int maxValue) {
  for (int k = 0; k < 4; ++k) {
    if (flags[k] != 0) lumaSegment(q0 + 4 * k * alongEdge, alongEdge, across, tc[k], flags[k], beta[k], maxValue);
  }
}

}  // namespace

// q0 is the first sample right of the edge, and the four samples to its left must be readable. The
// stride counts samples, not bytes.
void deblockLumaVertical16(uint16_t* q0, int stride, int tc, int flags, int beta, int maxValue) {
  lumaSegment(q0, stride, 1, tc, flags, beta, maxValue);
}
// Here q0 is the first sample below the edge, and the P side is the four rows above it.
void deblockLumaHorizontal16(uint16_t* q0, int stride, int tc, int flags, int beta, int maxValue) {
  lumaSegment(q0, 1, stride, tc, flags, beta, maxValue);
}
void deblockLumaVertical8(uint8_t* q0, int stride, int tc, int flags, int beta) {
  lumaSegment(q0, stride, 1, tc, flags, beta, 255);
}
void deblockLumaHorizontal8(uint8_t* q0, int stride, int tc, int flags, int beta) {
  lumaSegment(q0, 1, stride, tc, flags, beta, 255);
}

void deblockLumaVerticalFour16(uint16_t* q0, int stride, const int32_t* tc, const uint8_t* flags,
                               const int32_t* beta, int maxValue) {
  lumaFourSegments(q0, stride, 1, tc, flags, beta, maxValue);
}
void deblockLumaHorizontalFour16(uint16_t* q0, int stride, const int32_t* tc, const uint8_t* flags,
                                 const int32_t* beta, int maxValue) {
  lumaFourSegments(q0, 1, stride, tc, flags, beta, maxValue);
}
void deblockLumaVerticalFour8(uint8_t* q0, int stride, const int32_t* tc, const uint8_t* flags,
                              const int32_t* beta) {
  lumaFourSegments(q0, stride, 1, tc, flags, beta, 255);
}
void deblockLumaHorizontalFour8(uint8_t* q0, int stride, const int32_t* tc, const uint8_t* flags,
                                const int32_t* beta) {
  lumaFourSegments(q0, 1, stride, tc, flags, beta, 255);
}

// Cb and Cr share the stride and the side flags, but each plane has its own tc.
void deblockChromaVertical16(uint16_t* cbQ0, uint16_t* crQ0, int stride, int flags, int tcCb, int tcCr,
                             int maxValue) {
  chromaLines(cbQ0, stride, 1, flags, tcCb, maxValue);
  chromaLines(crQ0, stride, 1, flags, tcCr, maxValue);
}
void deblockChromaHorizontal16(uint16_t* cbQ0, uint16_t* crQ0, int stride, int flags, int tcCb, int tcCr,
                               int maxValue) {
  chromaLines(cbQ0, 1, stride, flags, tcCb, maxValue);
  chromaLines(crQ0, 1, stride, flags, tcCr, maxValue);
}
void deblockChromaVertical8(uint8_t* cbQ0, uint8_t* crQ0, int stride, int flags, int tcCb, int tcCr) {
  chromaLines(cbQ0, stride, 1, flags, tcCb, 255);
  chromaLines(crQ0, stride, 1, flags, tcCr, 255);
}
void deblockChromaHorizontal8(uint8_t* cbQ0, uint8_t* crQ0, int stride, int flags, int tcCb, int tcCr) {
  chromaLines(cbQ0, 1, stride, flags, tcCb, 255);
  chromaLines(crQ0, 1, stride, flags, tcCr, 255);
}

}  // namespace wqkhevc::kernels
