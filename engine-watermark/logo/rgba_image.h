// An 8-bit RGBA image with straight (not premultiplied) alpha: rows top to
// bottom, pixels left to right, each red, green, blue, alpha. Logos and
// their previews travel as this.
#pragma once

#include <cstdint>
#include <vector>

namespace kestrova {

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width × height × 4 bytes

  bool operator==(const RgbaImage&) const = default;
};

}  // namespace kestrova
