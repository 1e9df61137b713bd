// Decoded 8-bit Y, Cb and Cr planes, rows packed one after another, as the
// planar route resamples, watermarks and encodes them.
#pragma once

#include <cstdint>
#include <vector>

namespace kestrova {

struct Planes {
  std::vector<std::uint8_t> y;   // width x height
  std::vector<std::uint8_t> cb;  // ceil(width / chroma_x) x ceil(height / chroma_y); empty when grey
  std::vector<std::uint8_t> cr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t chroma_x = 1;  // luma samples per chroma sample across: 1, 2 or 4
  std::uint32_t chroma_y = 1;  // and down
  bool grey = false;

  bool operator==(const Planes&) const = default;
};

}  // namespace kestrova
