// Where a watermark landed, as the optimize reply reports it.
#pragma once

#include <cstdint>

namespace kestrova {

struct WatermarkPlacement {
  // The mark itself, not its shadow, in displayed coordinates (after the
  // Exif orientation is applied).
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // The image had an ICC profile that could not be used; sRGB was assumed.
  bool icc_fallback = false;
};

}  // namespace kestrova
