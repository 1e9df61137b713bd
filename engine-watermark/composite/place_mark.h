// The geometry of a mark on an image: the image's displayed shape, the
// corner of the mark's spot, and the way from displayed to stored pixels.
// Everything is decided in displayed coordinates, after the Exif
// orientation turns or mirrors the stored pixels.
#pragma once

#include <cstdint>

namespace kestrova {

// Orientations 5 to 8 swap the stored width and height.
bool orientation_swaps_sides(std::uint32_t orientation);

enum class ShapeClass { landscape, portrait, square };

// Landscape when W > 1.05 H, portrait when H > 1.05 W, else square.
ShapeClass shape_class(std::uint32_t W, std::uint32_t H);

struct MarkCorner {
  std::int64_t x = 0;
  std::int64_t y = 0;

  bool operator==(const MarkCorner&) const = default;
};

// The top-left corner of an mw × mh mark in spot 0 to 8 (row spot / 3: top,
// middle, bottom; column spot % 3: left, centre, right) with a margin of
// 3 % of W on both axes. A mark larger than the image gets a negative corner.
MarkCorner place_mark(std::uint32_t W, std::uint32_t H, std::uint32_t mw, std::uint32_t mh, std::uint32_t spot);

struct StoredPixel {
  std::uint32_t column = 0;
  std::uint32_t row = 0;
};

// The stored pixel shown at displayed (xd, yd) of an image stored as
// stored_w × stored_h; orientations outside 1 to 8 count as 1.
StoredPixel displayed_to_stored(std::uint32_t orientation, std::uint32_t stored_w, std::uint32_t stored_h,
                                std::uint32_t xd, std::uint32_t yd);

}  // namespace kestrova
