/*
 * Checks trimming and resizing on small images whose pixels carry their own coordinates, so that a
 * shifted or mixed-up copy differs from the expected one. Trimming is tested for the rectangle it
 * keeps, resizing for its exact copy, its averaging and its error.
 */
#include "engine-watermark/logo/logo_pixels.h"

#include <gtest/gtest.h>

namespace kestrova {
namespace {

// A transparent image with opaque pixels where `visible` says, each pixel's
// colour telling where it came from.
template <typename Visible>
RgbaImage image_where(std::uint32_t w, std::uint32_t h, Visible visible) {
  RgbaImage image{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4, 0)};
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &image.pixels[(std::size_t{y} * w + x) * 4];
      // Red holds the column and green the row, cast to a byte, so positions stay distinct up to
      // 256 on a side.
      p[0] = static_cast<std::uint8_t>(x);
      p[1] = static_cast<std::uint8_t>(y);
      p[3] = visible(x, y) ? 255 : 0;
    }
  }
  return image;
}

TEST(LogoPixels, TrimKeepsTheVisibleRectangle) {
  const RgbaImage image = image_where(100, 100, [](auto x, auto y) { return y >= 10 && y <= 19 && x >= 30 && x <= 39; });
  const RgbaImage trimmed = trim_logo(image);
  ASSERT_EQ(trimmed.width, 10u);
  ASSERT_EQ(trimmed.height, 10u);
  RgbaImage expected{10, 10, {}};
  for (std::uint8_t y = 10; y < 20; ++y)
    for (std::uint8_t x = 30; x < 40; ++x) expected.pixels.insert(expected.pixels.end(), {x, y, 0, 255});
  EXPECT_EQ(trimmed, expected);

  // Four opaque corners span the whole image, so nothing may be cut although almost all of it is
  // clear.
  const RgbaImage corners = image_where(100, 100, [](auto x, auto y) { return (x == 0 || x == 99) && (y == 0 || y == 99); });
  EXPECT_EQ(trim_logo(corners), corners);
  // With no visible pixel there is no rectangle to keep; the image comes back unchanged, not as 0
  // × 0.
  const RgbaImage empty = image_where(7, 3, [](auto, auto) { return false; });
  EXPECT_EQ(trim_logo(empty), empty);
  // A faint pixel counts as visible.
  RgbaImage faint = image_where(5, 5, [](auto, auto) { return false; });
  faint.pixels[(2 * 5 + 3) * 4 + 3] = 1;
  EXPECT_EQ(trim_logo(faint).width, 1u);
  EXPECT_EQ(trim_logo(faint).height, 1u);
}

TEST(LogoPixels, ResizeCopiesAtTheSameSizeAndShrinksToOnePixel) {
  // Columns 0, 3 and so on to 39 are clear, leaving 26 of 40 opaque. A plain average would give
  // alpha 166, just under the range accepted below, so the check depends on how the filter weights
  // the edges.
  const RgbaImage image = image_where(40, 20, [](auto x, auto) { return x % 3 != 0; });
  const Expected<RgbaImage> same = resize_logo(image, 40, 20);
  ASSERT_TRUE(same);
  EXPECT_EQ(*same, image);

  const Expected<RgbaImage> one = resize_logo(image, 1, 1);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->width, 1u);
  EXPECT_EQ(one->pixels.size(), 4u);
  // Two thirds of the pixels are opaque.
  EXPECT_NEAR(one->pixels[3], 170, 3);

  // Three bytes cannot hold 2 × 2 pixels, which need 16, so this must end as an error value.
  const Expected<RgbaImage> failed = resize_logo(RgbaImage{2, 2, std::vector<std::uint8_t>(3)}, 1, 1);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, ErrorKind::encode_failed);
  EXPECT_EQ(failed.error().message, "Size of buffer is smaller than required");
  EXPECT_EQ(failed.error().scope, ErrorScope::file);
}

}  // namespace
}  // namespace kestrova
