/*
 * Checks resize_rgba against properties that must hold whatever the filter's rounding, and for
 * opaque images against a slow floating-point reference. Source images are built in memory from
 * seeded noise, flat colour or a per-pixel pattern, then resized and compared as whole buffers or
 * pixel by pixel. A result carries either pixels or an error, so each test asserts which one it
 * got before reading it.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "imaging/resize.h"
#include "imaging/tests/test_images.h"

namespace kestrova {
namespace {

using namespace test_images;
using Pixel = std::array<std::uint8_t, 4>;

Bytes rgba(std::uint32_t width, std::uint32_t height, Pixel (*pattern)(std::uint32_t, std::uint32_t)) {
  Bytes out;
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      const Pixel p = pattern(x, y);
      out.insert(out.end(), p.begin(), p.end());
    }
  return out;
}

// Rows are packed without padding, four bytes per pixel: in an image 23 wide, pixel (2, 1) starts
// at byte (1 * 23 + 2) * 4 = 100.
Pixel at(const Bytes& image, std::uint32_t width, std::uint32_t x, std::uint32_t y) {
  const std::size_t i = (std::size_t{y} * width + x) * 4;
  return {image[i], image[i + 1], image[i + 2], image[i + 3]};
}

TEST(ResizeRgba, SameSizeIsAnExactCopyEvenOfTransparentColour) {
  const Bytes src = noise(13 * 9 * 4, 3);  // includes alpha 0 with any colour
  const auto out = resize_rgba(src, 13, 9, 13, 9);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(*out, src);
}

TEST(ResizeRgba, FlatStaysFlatAtEveryOpacity) {
  for (const Pixel& p : {Pixel{10, 200, 255, 255}, Pixel{10, 200, 255, 128}, Pixel{255, 255, 255, 3},
                         Pixel{0, 0, 0, 0}}) {
    Bytes src;
    for (int i = 0; i < 40 * 30; ++i) src.insert(src.end(), p.begin(), p.end());
    for (const auto& [dw, dh] : {std::pair{17u, 11u}, std::pair{97u, 64u}}) {
      SCOPED_TRACE(testing::Message() << int(p[0]) << "," << int(p[1]) << "," << int(p[2]) << "," << int(p[3])
                                      << " to " << dw << "x" << dh);
      const auto out = resize_rgba(src, 40, 30, dw, dh);
      ASSERT_TRUE(out) << out.error();
      for (std::size_t i = 0; i < out->size(); i += 4) {
        ASSERT_EQ((Pixel{(*out)[i], (*out)[i + 1], (*out)[i + 2], (*out)[i + 3]}), p) << "pixel " << i / 4;
      }
    }
  }
}

// An opaque blue logo on a transparent background whose hidden colour is
// red, as image editors often leave it. Filtering straight colour would
// fringe the edge with purple.
TEST(ResizeRgba, TransparentColourNeverBleeds) {
  // The lambda must stay free of captures, since rgba takes a plain function pointer.
  const Bytes src = rgba(64, 64, [](std::uint32_t x, std::uint32_t y) {
    const bool logo = x >= 16 && x < 48 && y >= 16 && y < 48;
    return logo ? Pixel{0, 0, 255, 255} : Pixel{255, 0, 0, 0};
  });
  for (const auto& [dw, dh] : {std::pair{23u, 23u}, std::pair{150u, 150u}}) {
    SCOPED_TRACE(dw);
    const auto out = resize_rgba(src, 64, 64, dw, dh);
    ASSERT_TRUE(out) << out.error();
    int partly_covered = 0;
    for (std::uint32_t y = 0; y < dh; ++y)
      for (std::uint32_t x = 0; x < dw; ++x) {
        const Pixel p = at(*out, dw, x, y);
        // Where nothing is covered, the hidden red must be cleared to zero too. The colour checks
        // below demand full blue, so these pixels have to skip them.
        if (p[3] == 0) {
          ASSERT_EQ(p, (Pixel{0, 0, 0, 0})) << x << "," << y;
          continue;
        }
        if (p[3] < 255) ++partly_covered;
        ASSERT_EQ(p[0], 0) << "red at " << x << "," << y << " alpha " << int(p[3]);
        ASSERT_EQ(p[2], 255) << "blue lost at " << x << "," << y << " alpha " << int(p[3]);
      }
    EXPECT_GT(partly_covered, 0);  // the edge really was filtered
    EXPECT_EQ(at(*out, dw, 0, 0), (Pixel{0, 0, 0, 0}));
    // The middle output pixel falls well inside the logo: for 23 pixels, column 11 maps back to
    // (11 + 0.5) * 64 / 23 = 32 in the source.
    EXPECT_EQ(at(*out, dw, dw / 2, dh / 2), (Pixel{0, 0, 255, 255}));
  }
}

TEST(ResizeRgba, OpaqueImagesMatchAFloatingPointConvolution) {
  Bytes src = noise(45 * 31 * 4, 5);
  // The reference filters all four channels independently and knows nothing of alpha, so it is a
  // valid yardstick only when every pixel has the same full opacity.
  for (std::size_t i = 3; i < src.size(); i += 4) src[i] = 255;
  for (const auto& [dw, dh] : {std::pair{20u, 14u}, std::pair{90u, 31u}, std::pair{7u, 70u}}) {
    SCOPED_TRACE(testing::Message() << dw << "x" << dh);
    const auto out = resize_rgba(src, 45, 31, dw, dh);
    ASSERT_TRUE(out) << out.error();
    EXPECT_LE(largest_difference(*out, reference_resize(src, 45, 31, 4, dw, dh)), 1);
  }
}

TEST(ResizeRgba, RefusesAShortBuffer) {
  // An 8x8 RGBA image needs 256 bytes; the sizes tried are none, 255 and 64, the last being one
  // byte per pixel.
  for (const std::size_t bytes : {std::size_t{0}, std::size_t{8 * 8 * 4 - 1}, std::size_t{8 * 8}}) {
    SCOPED_TRACE(bytes);
    const auto out = resize_rgba(Bytes(bytes, 1), 8, 8, 4, 4);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), "Size of buffer is smaller than required");
  }
}

}  // namespace
}  // namespace kestrova
