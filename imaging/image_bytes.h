// Byte counts of images whose sizes come from outside: width × height ×
// channels can exceed what size_t holds, so it is computed with a check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace kestrova {

inline std::optional<std::size_t> image_bytes(std::uint32_t width, std::uint32_t height, unsigned channels) {
  std::size_t pixels = 0;
  std::size_t bytes = 0;
  if (__builtin_mul_overflow(std::size_t{width}, std::size_t{height}, &pixels) ||
      __builtin_mul_overflow(pixels, std::size_t{channels}, &bytes)) {
    return std::nullopt;
  }
  return bytes;
}

}  // namespace kestrova
