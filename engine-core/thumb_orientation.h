// Turns a decoded preview upright by its Exif orientation, so the preview
// needs no orientation tag of its own.
#pragma once

#include <cstdint>
#include <vector>

namespace kestrova {

struct UprightPixels {
  std::vector<std::uint8_t> pixels;  // width × height × channels, rows packed
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// `pixels` holds width × height × channels bytes in stored order. Exif
// orientations 2 to 8 mirror and turn it as the tag describes (5 to 8 swap
// width and height); 1 and any value outside 1 to 8 leave it as it is.
UprightPixels turn_upright(std::vector<std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                           unsigned channels, std::uint32_t orientation);

}  // namespace kestrova
