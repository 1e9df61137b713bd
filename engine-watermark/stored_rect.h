// A rectangle of an image's stored pixels, as a watermark reaches into it.
#pragma once

#include <cstdint>

namespace kestrova {

// Columns left to right - 1 and rows top to bottom - 1; empty when either
// side is 0.
struct StoredRect {
  std::uint32_t left = 0;
  std::uint32_t top = 0;
  std::uint32_t right = 0;
  std::uint32_t bottom = 0;

  std::uint32_t width() const { return right > left ? right - left : 0; }
  std::uint32_t height() const { return bottom > top ? bottom - top : 0; }
  bool empty() const { return width() == 0 || height() == 0; }
  bool operator==(const StoredRect&) const = default;
};

}  // namespace kestrova
