/*
 * Places a mark in displayed coordinates and maps displayed pixels back to stored ones. The corner
 * is worked out separately for each axis with signed arithmetic, so a mark larger than the image
 * is still placed.
 */
#include "engine-watermark/composite/place_mark.h"

#include <cmath>

namespace kestrova {
namespace {

// Rounds toward minus infinity, also for a negative numerator.
std::int64_t floor_half(std::int64_t v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

std::int64_t along(std::uint32_t position, std::int64_t side, std::int64_t mark, std::int64_t margin) {
  switch (position) {
    case 0: return margin;
    case 1: return floor_half(side - mark);
    default: return side - mark - margin;
  }
}

}  // namespace

bool orientation_swaps_sides(std::uint32_t orientation) { return orientation >= 5 && orientation <= 8; }

ShapeClass shape_class(std::uint32_t W, std::uint32_t H) {
  const double w = W, h = H;
  if (w > 1.05 * h) return ShapeClass::landscape;
  if (h > 1.05 * w) return ShapeClass::portrait;
  return ShapeClass::square;
}

// For W = 1000, H = 600, a 200 × 100 mark and spot 5, the margin is 30, the column is 2 and the
// row is 1, giving the corner (770, 250).
MarkCorner place_mark(std::uint32_t W, std::uint32_t H, std::uint32_t mw, std::uint32_t mh, std::uint32_t spot) {
  const auto margin = static_cast<std::int64_t>(std::round(0.03 * W));
  return MarkCorner{along(spot % 3, W, mw, margin), along(spot / 3, H, mh, margin)};
}

StoredPixel displayed_to_stored(std::uint32_t orientation, std::uint32_t stored_w, std::uint32_t stored_h,
                                std::uint32_t xd, std::uint32_t yd) {
  switch (orientation) {
    case 2: return {stored_w - 1 - xd, yd};
    case 3: return {stored_w - 1 - xd, stored_h - 1 - yd};
    case 4: return {xd, stored_h - 1 - yd};
    case 5: return {yd, xd};
    // For an image stored as 4 × 3, displayed (0, 0) is stored (0, 2), the bottom-left pixel.
    case 6: return {yd, stored_h - 1 - xd};
    case 7: return {stored_w - 1 - yd, stored_h - 1 - xd};
    case 8: return {stored_w - 1 - yd, xd};
    default: return {xd, yd};
  }
}

}  // namespace kestrova
