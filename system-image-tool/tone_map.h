// The signal arithmetic of HDR pictures: the PQ and HLG transfers of BT.2100,
// the BT.2390 roll-off that brings a PQ picture's peak down to a smaller
// display's, and the move between RGB spaces of different primaries, with a
// soft clip for colours the smaller space cannot show.
#pragma once

#include <array>

namespace kestrova::tone_map {

// Linear light of PQ code values (0 to 1), in nits; and back.
double pq_to_nits(double code);
double nits_to_pq(double nits);

// HLG code values (0 to 1) to scene light (0 to 1).
double hlg_to_scene_light(double code);

// The HLG system gamma of BT.2100 for a display of `peak_nits`.
double hlg_system_gamma(double peak_nits);

// BT.2390's reference EETF with a black level of 0 on both sides: maps a PQ
// code of a picture mastered for `source_peak_nits` onto a display of
// `target_peak_nits`, linear up to its knee and a Hermite roll-off above.
// A target at least as bright as the source leaves the code as it is.
class Bt2390Eetf {
 public:
  Bt2390Eetf(double source_peak_nits, double target_peak_nits);
  double operator()(double pq_code) const;
  // The same on linear light, in nits.
  double map_nits(double nits) const;

 private:
  double source_peak_pq_;
  double max_lum_;     // the target's peak, relative to the source's, in PQ
  double knee_start_;  // KS
  bool identity_;
};

struct Chromaticities {
  double red_x, red_y, green_x, green_y, blue_x, blue_y, white_x, white_y;
};
inline constexpr Chromaticities kBt709{0.640, 0.330, 0.300, 0.600, 0.150, 0.060, 0.3127, 0.3290};
inline constexpr Chromaticities kBt2020{0.708, 0.292, 0.170, 0.797, 0.131, 0.046, 0.3127, 0.3290};

using Matrix3 = std::array<double, 9>;  // rows

// Linear RGB in `from` to linear RGB in `to` through CIE XYZ; both spaces
// are taken with their own white (no chromatic adaptation).
Matrix3 rgb_to_rgb(const Chromaticities& from, const Chromaticities& to);

// The luminance of each primary at full drive (the Y row of RGB to XYZ).
std::array<double, 3> luminance_weights(const Chromaticities& primaries);

// BT.709 luminance of linear RGB.
double bt709_luminance(double red, double green, double blue);

// Brings linear BT.709 RGB whose luminance lies in 0 to 1 into the unit
// cube: each colour moves along the line to the grey of its own luminance,
// so its luminance and hue stay; colours that reach further than `knee` of
// the way to the cube's surface are pulled in smoothly, so neighbours
// outside the gamut stay apart instead of piling up on its surface.
void soft_clip(double rgb[3], double knee = 0.85);

// The sRGB transfer on linear light (0 to 1).
double srgb_encode(double linear);

}  // namespace kestrova::tone_map
