// Pixel-domain resizing of 8-bit planes (stride = width) for the downscaler.
#pragma once

#include <cstdint>

namespace qz {

// Halves a plane by averaging: a direction whose size ratio src/dst rounds
// to 2 averages samples 2k and 2k + 1 (the second clamped to the last row or
// column); any other ratio takes sample k (clamped likewise). Means round
// halves up. Answers 0, or -1 with dst untouched when a size is below 1.
int BL_x2_color_component(std::uint8_t* dst, const std::uint8_t* src, int src_w, int src_h, int dst_w, int dst_h);

// Bilinear resize. With s = source size / output size in a direction, output
// position e (1-based) reads the source at s (e - 1) + 1 + (s == 1 ? 0 : s / 4):
// its integer part p and, when s > 1 and the fraction is exactly 0, the
// fraction 0.5, blending samples p and min(p + 1, size). Results round halves
// up and cap at 255. Answers 0, or -1 with dst untouched when a size is
// below 1 or memory for the column taps runs out.
int bilinear_resize(std::uint8_t* dst, const std::uint8_t* src, int src_w, int src_h, int dst_w, int dst_h);

}  // namespace qz
