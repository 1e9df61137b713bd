/*
 * Computes expected deblocking and SAO samples in plain integer arithmetic, one line or one sample
 * per call. For luma, decideLuma reads the two outer lines of a segment and its result is handed
 * to filterLuma for each of the four lines, so the decision has to be taken before any line is
 * overwritten. Results are returned by value and inputs stay as they were, which lets a caller
 * compare filtered and unfiltered samples. Scaling beta and tC to the bit depth is left to the
 * caller.
 */
#include "hevc/tests/loop_filter_reference.h"

#include <cstdlib>

#include "hevc/tests/kernel_reference.h"

namespace wqkhevc::reference {
namespace {

// Table 8-12: beta' for Q 0 .. 51, tC' for Q 0 .. 53.
constexpr int kBeta[52] = {0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  6,  7,
                           8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 20, 22, 24, 26, 28, 30, 32,
                           34, 36, 38, 40, 42, 44, 46, 48, 50, 52, 54, 56, 58, 60, 62, 64};
constexpr int kTc[54] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1,  1,  1,  1,  1,  1,  1,  1, 1,
                         2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 9, 10, 11, 13, 14, 16, 18, 20, 22, 24};

// The second difference is 0 on a straight ramp, so a slope does not count as activity; 100, 110,
// 100 gives 20.
int dpOf(const EdgeLine& l) { return std::abs(l.p[2] - 2 * l.p[1] + l.p[0]); }
int dqOf(const EdgeLine& l) { return std::abs(l.q[2] - 2 * l.q[1] + l.q[0]); }

// dSam of one line (8.7.2.5.6) with dpq already doubled.
bool strongDecision(const EdgeLine& l, int dpq, int beta, int tc) {
  // All three limits are strict. With beta 64 and tC 1 they are 16, 8 and 3; a beta below 8 makes
  // the second limit 0 and rules the strong filter out.
  return dpq < (beta >> 2) && std::abs(l.p[3] - l.p[0]) + std::abs(l.q[0] - l.q[3]) < (beta >> 3) &&
         std::abs(l.p[0] - l.q[0]) < ((5 * tc + 1) >> 1);
}

int sign(int v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

}  // namespace

// No range check here or in tcPrime: the caller keeps q inside the table.
int betaPrime(int q) { return kBeta[q]; }
int tcPrime(int q) { return kTc[q]; }

int chromaQpFor420(int qPi) {
  // Table 8-10.
  static constexpr int kAbove29[13] = {29, 30, 31, 32, 33, 33, 34, 34, 35, 35, 36, 36, 37};
  // Negative indices also leave here, before the table lookup.
  if (qPi < 30) return qPi;
  if (qPi > 42) return qPi - 6;
  return kAbove29[qPi - 30];
}

LumaDecision decideLuma(const EdgeLine& line0, const EdgeLine& line3, int beta, int tc) {
  const int dp0 = dpOf(line0), dp3 = dpOf(line3), dq0 = dqOf(line0), dq3 = dqOf(line3);
  const int dpq0 = dp0 + dq0, dpq3 = dp3 + dq3;
  const int dp = dp0 + dp3, dq = dq0 + dq3;
  const int d = dpq0 + dpq3;
  LumaDecision out;
  // A sum equal to beta already means no filtering; the defaults carry dE 0 and both side flags
  // false.
  if (d >= beta) return out;
  const bool dSam0 = strongDecision(line0, 2 * dpq0, beta, tc);
  const bool dSam3 = strongDecision(line3, 2 * dpq3, beta, tc);
  out.dE = dSam0 && dSam3 ? 2 : 1;
  // Each side is judged on its own activity over both lines: beta 64 gives (64 + 32) >> 3 = 12, so
  // a sum of 11 lets the second sample change too.
  out.dEp = dp < ((beta + (beta >> 1)) >> 3);
  out.dEq = dq < ((beta + (beta >> 1)) >> 3);
  return out;
}

EdgeLine filterLuma(const EdgeLine& l, const LumaDecision& d, int tc, bool noP, bool noQ, int bitDepth) {
  const int maxValue = (1 << bitDepth) - 1;
  const auto& p = l.p;
  const auto& q = l.q;
  EdgeLine out = l;
  int nDp = 0, nDq = 0;
  if (d.dE == 2) {
    nDp = nDq = 3;
    // The sums read the unfiltered p and q, never out, so the order of these six assignments is
    // free. No clip to maxValue is needed: each result lies between a weighted mean of samples and
    // the old sample.
    out.p[0] = clip3(p[0] - 2 * tc, p[0] + 2 * tc, (p[2] + 2 * p[1] + 2 * p[0] + 2 * q[0] + q[1] + 4) >> 3);
    out.p[1] = clip3(p[1] - 2 * tc, p[1] + 2 * tc, (p[2] + p[1] + p[0] + q[0] + 2) >> 2);
    out.p[2] = clip3(p[2] - 2 * tc, p[2] + 2 * tc, (2 * p[3] + 3 * p[2] + p[1] + p[0] + q[0] + 4) >> 3);
    out.q[0] = clip3(q[0] - 2 * tc, q[0] + 2 * tc, (p[1] + 2 * p[0] + 2 * q[0] + 2 * q[1] + q[2] + 4) >> 3);
    out.q[1] = clip3(q[1] - 2 * tc, q[1] + 2 * tc, (p[0] + q[0] + q[1] + q[2] + 2) >> 2);
    out.q[2] = clip3(q[2] - 2 * tc, q[2] + 2 * tc, (p[0] + q[0] + q[1] + 3 * q[2] + 2 * q[3] + 4) >> 3);
  } else if (d.dE == 1) {
    // With flat sides at 100 and 110 and tC 2, delta is (90 - 30 + 8) >> 4 = 4, below 20, then
    // clipped to 2: p0 becomes 102 and q0 108.
    int delta = (9 * (q[0] - p[0]) - 3 * (q[1] - p[1]) + 8) >> 4;
    if (std::abs(delta) < tc * 10) {
      delta = clip3(-tc, tc, delta);
      out.p[0] = clip3(0, maxValue, p[0] + delta);
      out.q[0] = clip3(0, maxValue, q[0] - delta);
      if (d.dEp) {
        // Uses the delta already clipped above, and half its range; at tC 1 that range is 0 and p1
        // stays.
        const int deltaP = clip3(-(tc >> 1), tc >> 1, (((p[2] + p[0] + 1) >> 1) - p[1] + delta) >> 1);
        out.p[1] = clip3(0, maxValue, p[1] + deltaP);
      }
      if (d.dEq) {
        const int deltaQ = clip3(-(tc >> 1), tc >> 1, (((q[2] + q[0] + 1) >> 1) - q[1] - delta) >> 1);
        out.q[1] = clip3(0, maxValue, q[1] + deltaQ);
      }
      nDp = d.dEp + 1;
      nDq = d.dEq + 1;
    }
  }
  // nDp and nDq count the samples a side may change, so zeroing one makes the loops below restore
  // that whole side.
  if (noP) nDp = 0;
  if (noQ) nDq = 0;
  for (int k = nDp; k < 4; ++k) out.p[k] = l.p[k];
  for (int k = nDq; k < 4; ++k) out.q[k] = l.q[k];
  return out;
}

EdgeLine filterChroma(const EdgeLine& l, int tc, bool noP, bool noQ, int bitDepth) {
  const int maxValue = (1 << bitDepth) - 1;
  // A tC of 0 forces delta to 0 and leaves the line unchanged.
  const int delta = clip3(-tc, tc, ((((l.q[0] - l.p[0]) << 2) + l.p[1] - l.q[1] + 4) >> 3));
  EdgeLine out = l;
  if (!noP) out.p[0] = clip3(0, maxValue, l.p[0] + delta);
  if (!noQ) out.q[0] = clip3(0, maxValue, l.q[0] - delta);
  return out;
}

int saoEdgeSample(const Plane& deblocked, int x, int y, int eoClass, const std::array<int, 4>& offsets,
                  int bitDepth) {
  // Table 8-13 hPos / vPos.
  static constexpr int kH[4][2] = {{-1, 1}, {0, 0}, {-1, 1}, {1, -1}};
  static constexpr int kV[4][2] = {{0, 0}, {-1, 1}, {-1, 1}, {-1, 1}};
  const int s = deblocked.at(x, y);
  // Both neighbours must lie on the plane, since at() checks no bounds. A sample below both gives
  // 0, one above both gives 4.
  const int edgeIdx = 2 + sign(s - deblocked.at(x + kH[eoClass][0], y + kV[eoClass][0])) +
                      sign(s - deblocked.at(x + kH[eoClass][1], y + kV[eoClass][1]));
  // edgeIdx 0, 1, 2 become 1, 2, 0 (8.7.3.2); category 0 adds nothing.
  const int category = edgeIdx <= 2 ? (edgeIdx == 2 ? 0 : edgeIdx + 1) : edgeIdx;
  const int offset = category == 0 ? 0 : offsets[category - 1];
  return clip3(0, (1 << bitDepth) - 1, s + offset);
}

int saoBandSample(int sample, int bandPosition, const std::array<int, 4>& offsets, int bitDepth) {
  const int band = sample >> (bitDepth - 5);
  for (int k = 0; k < 4; ++k) {
    // The four bands wrap past 31: from position 30 they are 30, 31, 0 and 1, so the 8-bit sample
    // 5, in band 0, takes offsets[2].
    if (((bandPosition + k) & 31) == band) return clip3(0, (1 << bitDepth) - 1, sample + offsets[k]);
  }
  return sample;
}

}  // namespace wqkhevc::reference
