// The decoded image a watermark is drawn into: interleaved 8-bit pixels in
// the orientation the file stores them. The image operations own it; the
// watermark changes it in place and never resizes it.
#pragma once

#include <cstdint>
#include <vector>

namespace kestrova {

struct PixelBuffer {
  std::vector<std::uint8_t> data;  // rows top to bottom, width × height × channels bytes
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t channels = 3;  // 1 grey, or 3 for R, G, B in this order
};

}  // namespace kestrova
