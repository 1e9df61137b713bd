#include "engine-core/thumb_orientation.h"

#include <cstddef>
#include <cstring>
#include <utility>

namespace kestrova {
namespace {

// Where stored pixel (0, 0) lands in the upright image and how far one step
// right and one step down in the stored image move there, in pixels.
struct Placement {
  std::ptrdiff_t origin;
  std::ptrdiff_t step_x;
  std::ptrdiff_t step_y;
};

// The tag says which side of the upright image stored row 0 and stored
// column 0 become; w and h are the stored size.
Placement placement(std::uint32_t orientation, std::ptrdiff_t w, std::ptrdiff_t h) {
  switch (orientation) {
    case 2: return {w - 1, -1, w};                  // row 0 at the top, column 0 on the right
    case 3: return {w * h - 1, -1, -w};             // row 0 at the bottom, column 0 on the right
    case 4: return {(h - 1) * w, 1, -w};            // row 0 at the bottom, column 0 on the left
    case 5: return {0, h, 1};                       // row 0 on the left, column 0 at the top
    case 6: return {h - 1, h, -1};                  // row 0 on the right, column 0 at the top
    case 7: return {w * h - 1, -h, -1};             // row 0 on the right, column 0 at the bottom
    case 8: return {(w - 1) * h, -h, 1};            // row 0 on the left, column 0 at the bottom
    default: return {0, 1, w};
  }
}

}  // namespace

UprightPixels turn_upright(std::vector<std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                           unsigned channels, std::uint32_t orientation) {
  if (orientation < 2 || orientation > 8) return {std::move(pixels), width, height};
  const Placement to = placement(orientation, width, height);
  std::vector<std::uint8_t> upright(pixels.size());
  const std::uint8_t* from = pixels.data();
  const std::ptrdiff_t rows = height;
  const std::ptrdiff_t columns = width;
  for (std::ptrdiff_t y = 0; y < rows; ++y) {
    std::ptrdiff_t at = to.origin + y * to.step_y;
    for (std::ptrdiff_t x = 0; x < columns; ++x, at += to.step_x, from += channels) {
      std::memcpy(upright.data() + at * channels, from, channels);
    }
  }
  const bool swapped = orientation >= 5;
  return {std::move(upright), swapped ? height : width, swapped ? width : height};
}

}  // namespace kestrova
