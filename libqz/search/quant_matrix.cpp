#include "libqz/search/quant_matrix.h"

#include <algorithm>
#include <cmath>

#include "libqz/core_log.h"

namespace qz::search {

const int kStandardLumaTable[kTableSize] = {
    16, 11, 10, 16, 24,  40,  51,  61,   //
    12, 12, 14, 19, 26,  58,  60,  55,   //
    14, 13, 16, 24, 40,  57,  69,  56,   //
    14, 17, 22, 29, 51,  87,  80,  62,   //
    18, 22, 37, 56, 68,  109, 103, 77,   //
    24, 35, 55, 64, 81,  104, 113, 92,   //
    49, 64, 78, 87, 103, 121, 120, 101,  //
    72, 92, 95, 98, 112, 100, 103, 99,
};

const int kStandardChromaTable[kTableSize] = {
    17, 18, 24, 47, 99, 99, 99, 99,  //
    18, 21, 26, 66, 99, 99, 99, 99,  //
    24, 26, 56, 99, 99, 99, 99, 99,  //
    47, 66, 99, 99, 99, 99, 99, 99,  //
    99, 99, 99, 99, 99, 99, 99, 99,  //
    99, 99, 99, 99, 99, 99, 99, 99,  //
    99, 99, 99, 99, 99, 99, 99, 99,  //
    99, 99, 99, 99, 99, 99, 99, 99,
};

namespace {

// 0.25 * (7t - 8.5t^2 + 3.5t^3): 0 at t = 0, 0.5 at t = 1, flat at both ends.
double halfCurve(double t) { return 0.25 * (7 * t - 8.5 * t * t + 3.5 * t * t * t); }

// Keeps every step a JPEG table can carry and a division can use.
int clampStep(double value, int maxStep) {
  if (!(value >= 1)) return 1;  // also NaN
  if (value >= maxStep) return maxStep;
  return static_cast<int>(value);
}

}  // namespace

double calcQmatWeight(double mqf, double lo, double hi, int nqm) {
  if (!nqm) return 0.5;
  if (hi <= lo) {
    qzlib_log_msg(kLogDebug, "calcQmatWeight: empty search range [%.2f, %.2f]\n", lo, hi);
    return 0.5;
  }
  const double f = (mqf - lo) / (hi - lo);
  const double w = f <= 0.5 ? halfCurve(2 * f) : 1 - halfCurve(2 * (1 - f));
  if (!(w >= 0 && w <= 1)) {
    qzlib_log_msg(kLogDebug, "calcQmatWeight: MQF %.2f outside [%.2f, %.2f]\n", mqf, lo, hi);
    return 0.5;
  }
  return w;
}

void calcQuantMat(int out[kTableSize], const int src[kTableSize], double mqf, bool isLuma, double weight, int nqm,
                  int maxStep) {
  if (!(mqf >= 0 && mqf <= 100)) {
    for (int k = 0; k < kTableSize; ++k) out[k] = clampStep(src[k], maxStep);
    return;
  }
  const double w = nqm ? weight : 0.5;
  const int* standard = isLuma ? kStandardLumaTable : kStandardChromaTable;
  const double q = mqf == 0 ? 1 : mqf;
  const double scale = (q < 50 ? 5000 / q : 200 - 2 * q) / 100;
  for (int k = 0; k < kTableSize; ++k) {
    // Held well inside int before rounding: a tiny MQF scales the standard
    // table by thousands.
    const double blended = std::min(w * src[k] + (1 - w) * (scale * standard[k]), 1e9);
    out[k] = std::max(static_cast<int>(std::round(blended)), src[k]);
  }
  // A step a little above the source's only moves values between
  // neighbouring levels and costs quality for next to no saving: it is
  // pulled down to about 1.11 times the source's, unless it is more than
  // twice the source's.
  for (int k = 0; k < kTableSize; ++k) {
    if (2 * src[k] >= out[k] && src[k] / 0.9 < out[k]) out[k] = static_cast<int>(src[k] / 0.9);
  }
  for (int k = 0; k < kTableSize; ++k) out[k] = clampStep(out[k], maxStep);
}

bool hasExtendedSteps(const int (*tables)[kTableSize], int count) {
  for (int t = 0; t < count; ++t)
    for (int k = 0; k < kTableSize; ++k)
      if (tables[t][k] > kMaxBaselineStep) return true;
  return false;
}

}  // namespace qz::search
