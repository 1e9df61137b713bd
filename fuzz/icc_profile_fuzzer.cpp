// ICC profiles of any bytes through the colour target, on grey and RGB
// images, with white, black and a few colours encoded through it.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine-watermark/color/color_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrova;
  static constexpr double kColours[][3] = {{1, 1, 1}, {0, 0, 0}, {1, 0, 0}, {0.2, 0.5, NAN}};
  const std::span<const std::uint8_t> profile(data, size);
  for (unsigned channels : {1u, 3u}) {
    const ColorTargetResult result = build_color_target(profile, channels);
    for (const auto& rgb : kColours) {
      const std::array<float, 3> codes =
          encode_device(result.target, to_device_linear(result.target, rgb[0], rgb[1], rgb[2]));
      for (float code : codes)
        if (!(code >= 0 && code <= 255)) __builtin_trap();
    }
  }
  return 0;
}
