// Decodes a JPEG to its luma plane and compares two planes by SSIM, for the
// benchmarks' quality figures.
#pragma once

#include <cstdint>
#include <vector>

namespace kestrova::bench {

struct LumaPlane {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
};

// Empty on a decode failure.
LumaPlane decode_luma(const std::vector<std::uint8_t>& jpeg);

// Mean SSIM over 8x8 windows with the usual constants for 8-bit samples;
// -1 when the planes differ in size.
double luma_ssim(const LumaPlane& a, const LumaPlane& b);

}  // namespace kestrova::bench
