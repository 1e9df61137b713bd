/*
 * Tests, trims and resizes RGBA logo pixels stored as four bytes each, row by row without padding.
 * Visibility depends on alpha alone, so a pixel with alpha 1 counts and the colour of a
 * transparent one is ignored.
 */
#include "engine-watermark/logo/logo_pixels.h"

#include <algorithm>

#include "engine-watermark/logo/logo_refused.h"
#include "imaging/resize.h"

namespace kestrova {
namespace {

bool visible(const std::uint8_t* pixel) { return pixel[3] != 0; }

}  // namespace

bool has_visible_pixel(const RgbaImage& image) {
  for (std::size_t i = 0; i < image.pixels.size(); i += 4)
    if (visible(&image.pixels[i])) return true;
  return false;
}

RgbaImage trim_logo(RgbaImage image) {
  // The bounds start crossed, so the first visible row sets them all; if none is found, left stays
  // above right, which is the test for an empty result below.
  std::uint32_t left = image.width, right = 0, top = image.height, bottom = 0;
  for (std::uint32_t y = 0; y < image.height; ++y) {
    const std::uint8_t* row = image.pixels.data() + std::size_t{y} * image.width * 4;
    // Only the ends of a row matter: scan in from both sides.
    std::uint32_t first = 0;
    while (first < image.width && !visible(row + std::size_t{first} * 4)) ++first;
    if (first == image.width) continue;
    // The scan back needs no lower bound, because it stops at `first` at the latest.
    std::uint32_t last = image.width - 1;
    while (!visible(row + std::size_t{last} * 4)) --last;
    left = std::min(left, first);
    right = std::max(right, last);
    top = std::min(top, y);
    // Rows are visited downwards, so the latest visible one is the lowest.
    bottom = y;
  }
  const bool nothing_visible = left > right;
  if (nothing_visible || (left == 0 && top == 0 && right + 1 == image.width && bottom + 1 == image.height))
    return image;

  RgbaImage trimmed;
  // Both bounds are inclusive: left 2 and right 5 make 4 columns.
  trimmed.width = right - left + 1;
  trimmed.height = bottom - top + 1;
  trimmed.pixels.resize(std::size_t{trimmed.width} * trimmed.height * 4);
  const std::size_t row_bytes = std::size_t{trimmed.width} * 4;
  for (std::uint32_t y = 0; y < trimmed.height; ++y) {
    const auto* from = image.pixels.data() + ((std::size_t{top} + y) * image.width + left) * 4;
    std::copy_n(from, row_bytes, trimmed.pixels.data() + y * row_bytes);
  }
  return trimmed;
}

Expected<RgbaImage> resize_logo(const RgbaImage& image, std::uint32_t width, std::uint32_t height) {
  OrResampleError<std::vector<std::uint8_t>> pixels =
      resize_rgba(image.pixels, image.width, image.height, width, height);
  if (!pixels) return logo_encode_failed(std::move(pixels).error());
  return RgbaImage{width, height, std::move(pixels).value()};
}

}  // namespace kestrova
