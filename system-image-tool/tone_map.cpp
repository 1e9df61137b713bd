/*
 * Converts PQ and HLG code values to light, rolls a bright PQ picture off to a dimmer peak, and
 * moves linear RGB between sets of primaries. The functions are plain arithmetic on doubles and
 * share nothing but constants. The roll-off works on PQ codes, so its variant for nits goes
 * through both PQ functions. Matrices are row-major and built from chromaticities by way of XYZ.
 * The soft clip expects linear BT.709 light, so it has to come before the sRGB encoding.
 */
#include "system-image-tool/tone_map.h"

#include <algorithm>
#include <cmath>

namespace kestrova::tone_map {
namespace {

// SMPTE ST 2084.
constexpr double kM1 = 2610.0 / 16384.0;
constexpr double kM2 = 2523.0 / 4096.0 * 128.0;
constexpr double kC1 = 3424.0 / 4096.0;
constexpr double kC2 = 2413.0 / 4096.0 * 32.0;
constexpr double kC3 = 2392.0 / 4096.0 * 32.0;
constexpr double kPqPeakNits = 10000.0;

// BT.2100 HLG.
constexpr double kHlgA = 0.17883277;
constexpr double kHlgB = 0.28466892;
constexpr double kHlgC = 0.55991073;

using Vector3 = std::array<double, 3>;

Matrix3 multiply(const Matrix3& a, const Matrix3& b) {
  Matrix3 m{};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < 3; ++k) m[r * 3 + c] += a[r * 3 + k] * b[k * 3 + c];
  return m;
}

// Adjugate over determinant. The matrix must not be singular, which for primaries means that the
// three may not lie on one line.
Matrix3 inverse(const Matrix3& m) {
  const double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5], g = m[6], h = m[7], i = m[8];
  const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
  return {(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det,
          (f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det,
          (d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det};
}

Vector3 xyz_of(double x, double y) { return {x / y, 1.0, (1.0 - x - y) / y}; }

// The columns are the primaries' XYZ, scaled so that RGB 1, 1, 1 is the white.
Matrix3 rgb_to_xyz(const Chromaticities& p) {
  const Vector3 r = xyz_of(p.red_x, p.red_y), g = xyz_of(p.green_x, p.green_y), b = xyz_of(p.blue_x, p.blue_y);
  const Matrix3 primaries{r[0], g[0], b[0], r[1], g[1], b[1], r[2], g[2], b[2]};
  const Vector3 w = xyz_of(p.white_x, p.white_y);
  const Matrix3 inv = inverse(primaries);
  Vector3 s{};
  // Solves for the amount of each primary that adds up to white. Each column has Y = 1, so these
  // amounts are also the luminance weights and sum to 1.
  for (int row = 0; row < 3; ++row) s[row] = inv[row * 3] * w[0] + inv[row * 3 + 1] * w[1] + inv[row * 3 + 2] * w[2];
  Matrix3 m = primaries;
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) m[row * 3 + col] *= s[col];
  return m;
}

}  // namespace

double pq_to_nits(double code) {
  const double e = std::pow(std::clamp(code, 0.0, 1.0), 1.0 / kM2);
  // Code 0 makes e - kC1 negative, and a fractional power of that would be NaN, hence the max. At
  // code 1 numerator and denominator are both 0.1640625, giving 10,000 nits.
  return kPqPeakNits * std::pow(std::max(e - kC1, 0.0) / (kC2 - kC3 * e), 1.0 / kM1);
}

double nits_to_pq(double nits) {
  const double y = std::pow(std::clamp(nits / kPqPeakNits, 0.0, 1.0), kM1);
  return std::pow((kC1 + kC2 * y) / (1.0 + kC3 * y), kM2);
}

double hlg_to_scene_light(double code) {
  const double e = std::clamp(code, 0.0, 1.0);
  // Both branches give 1/12 at 0.5, so the curve has no step there.
  if (e <= 0.5) return e * e / 3.0;
  return (std::exp((e - kHlgC) / kHlgA) + kHlgB) / 12.0;
}

double hlg_system_gamma(double peak_nits) { return 1.2 + 0.42 * std::log10(peak_nits / 1000.0); }

// For 1000 to 203 nits max_lum_ is about 0.772 and the knee about 0.658. The knee reads max_lum_,
// which must therefore stay declared before it.
Bt2390Eetf::Bt2390Eetf(double source_peak_nits, double target_peak_nits)
    : source_peak_pq_(nits_to_pq(source_peak_nits)),
      max_lum_(nits_to_pq(target_peak_nits) / nits_to_pq(source_peak_nits)),
      knee_start_(std::max(0.0, 1.5 * max_lum_ - 0.5)),
      identity_(target_peak_nits >= source_peak_nits) {}

double Bt2390Eetf::operator()(double pq_code) const {
  // Equal peaks would put the knee at 1 and make the division below 0/0.
  if (identity_) return pq_code;
  const double e1 = std::clamp(pq_code / source_peak_pq_, 0.0, 1.0);
  if (e1 < knee_start_) return e1 * source_peak_pq_;
  const double t = (e1 - knee_start_) / (1.0 - knee_start_);
  const double t2 = t * t, t3 = t2 * t;
  // Starts at the knee with slope 1, joining the straight part smoothly, and ends flat at
  // max_lum_.
  const double e2 = (2 * t3 - 3 * t2 + 1) * knee_start_ + (t3 - 2 * t2 + t) * (1.0 - knee_start_) +
                    (-2 * t3 + 3 * t2) * max_lum_;
  return e2 * source_peak_pq_;
}

double Bt2390Eetf::map_nits(double nits) const { return identity_ ? nits : pq_to_nits((*this)(nits_to_pq(nits))); }

Matrix3 rgb_to_rgb(const Chromaticities& from, const Chromaticities& to) {
  return multiply(inverse(rgb_to_xyz(to)), rgb_to_xyz(from));
}

std::array<double, 3> luminance_weights(const Chromaticities& primaries) {
  const Matrix3 m = rgb_to_xyz(primaries);
  return {m[3], m[4], m[5]};
}

double bt709_luminance(double red, double green, double blue) { return 0.2126 * red + 0.7152 * green + 0.0722 * blue; }

void soft_clip(double rgb[3], double knee) {
  const double y = bt709_luminance(rgb[0], rgb[1], rgb[2]);
  // Only black or white has such a luminance inside the cube; returning here also keeps y and 1 -
  // y from being zero divisors.
  if (y <= 0.0 || y >= 1.0) {
    const double grey = std::clamp(y, 0.0, 1.0);
    rgb[0] = rgb[1] = rgb[2] = grey;
    return;
  }
  const double low = std::min({rgb[0], rgb[1], rgb[2]});
  const double high = std::max({rgb[0], rgb[1], rgb[2]});
  // How far along the line from its grey to the cube's surface the colour
  // lies: 1 on the surface, above 1 outside.
  const double reach = std::max(low < y ? (y - low) / y : 0.0, high > y ? (high - y) / (1.0 - y) : 0.0);
  if (reach <= knee) return;
  const double over = (reach - knee) / (1.0 - knee);
  // Approaches 1 without reaching it: with a knee of 0.85, a reach of 1.0 becomes 0.925 and 1.3
  // becomes 0.9625.
  const double pulled = knee + (1.0 - knee) * over / (1.0 + over);
  const double scale = pulled / reach;
  for (int c = 0; c < 3; ++c) rgb[c] = std::clamp(y + scale * (rgb[c] - y), 0.0, 1.0);
}

double srgb_encode(double linear) {
  const double l = std::clamp(linear, 0.0, 1.0);
  return l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1.0 / 2.4) - 0.055;
}

}  // namespace kestrova::tone_map
