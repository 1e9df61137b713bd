// The Lanczos plane resize through ImageMagick. ImageMagick's Q16 build may
// differ by one from other builds, so comparisons allow small differences.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include <magick/MagickCore.h>

#include "libqz/downscale/lanczos_resize.h"

namespace qz {
namespace {

std::vector<std::uint8_t> ramp(int width, int height) {
  std::vector<std::uint8_t> plane(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      plane[static_cast<std::size_t>(y) * width + x] = static_cast<std::uint8_t>(40 + (x * 150) / width + y % 3);
  return plane;
}

int largest_difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  int largest = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) largest = std::max(largest, std::abs(a[i] - b[i]));
  return largest;
}

TEST(LanczosResize, SameSizeKeepsThePlane) {
  const std::vector<std::uint8_t> src = ramp(64, 48);
  std::vector<std::uint8_t> dst(src.size(), 0);
  ASSERT_EQ(resize_lanczos_image(src.data(), dst.data(), 64, 48, 64, 48), 0);
  EXPECT_LE(largest_difference(src, dst), 1);
}

TEST(LanczosResize, HalvingARampAveragesNeighbours) {
  const std::vector<std::uint8_t> src = ramp(200, 8);
  std::vector<std::uint8_t> dst(100 * 4, 0);
  ASSERT_EQ(resize_lanczos_image(src.data(), dst.data(), 200, 8, 100, 4), 0);
  // Away from the edges a linear ramp halves into the mean of each pair.
  for (int x = 10; x < 90; ++x) {
    const int expected = (src[static_cast<std::size_t>(8 * 200 / 2 + 2 * x)] + src[8 * 200 / 2 + 2 * x + 1] + 1) / 2;
    EXPECT_NEAR(dst[2 * 100 + x], expected, 2) << "column " << x;
  }
}

TEST(LanczosResize, PlanesWiderThanTheSystemPolicyResize) {
  const std::vector<std::uint8_t> src = ramp(20000, 8);
  std::vector<std::uint8_t> dst(10000 * 8, 0);
  ASSERT_EQ(resize_lanczos_image(src.data(), dst.data(), 20000, 8, 10000, 8), 0);
  EXPECT_NEAR(dst[5000], src[10000], 2);
}

// ImageMagick's own resize of the whole plane in one call.
std::vector<std::uint8_t> whole_plane_resize(const std::vector<std::uint8_t>& src, int sw, int sh, int dw, int dh) {
  std::vector<std::uint8_t> dst(static_cast<std::size_t>(dw) * dh);
  ExceptionInfo* exception = AcquireExceptionInfo();
  Image* source = ConstituteImage(sw, sh, "I", CharPixel, src.data(), exception);
  Image* result = source ? ResizeImage(source, dw, dh, LanczosFilter, 1.0, exception) : nullptr;
  if (!result || ExportImagePixels(result, 0, 0, dw, dh, "I", CharPixel, dst.data(), exception) != MagickTrue)
    dst.clear();
  if (result) DestroyImage(result);
  if (source) DestroyImage(source);
  DestroyExceptionInfo(exception);
  return dst;
}

// Noise over steps and a gradient: every sample differs from its
// neighbours, so a weight or a rounding off anywhere shows.
std::vector<std::uint8_t> busy_plane(int width, int height, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> plane(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int step = ((x / 7 + y / 5) % 2) * 90;
      plane[static_cast<std::size_t>(y) * width + x] =
          static_cast<std::uint8_t>(std::clamp(20 + step + (x + 2 * y) % 60 + static_cast<int>(random() % 41) - 20, 0, 255));
    }
  return plane;
}

// The plane is resized a few lines at a time to hold less memory; the
// result must be ImageMagick's whole-plane result to the byte, whichever
// axis it filters first (the one that shrinks less), at either factor 1, at
// line counts that do not fill the last batch, for shrinks and for the
// one-sample growth of the chroma rounding.
TEST(LanczosResize, LinesGiveWhatAWholePlaneCallGives) {
  struct Case {
    int sw, sh, dw, dh;
  };
  const std::vector<Case> cases = {
      {200, 150, 100, 75},  {200, 150, 120, 60},  {200, 150, 60, 120},  {200, 150, 200, 97},  {200, 150, 131, 150},
      {200, 150, 200, 150}, {375, 300, 370, 296}, {257, 33, 128, 17},   {33, 257, 17, 128},   {100, 100, 101, 50},
      {64, 40, 1, 1},       {1, 90, 1, 40},       {90, 1, 37, 1},       {321, 199, 320, 199}, {640, 427, 512, 341},
      {2142, 60, 2048, 57}, {60, 2142, 57, 2048}, {17, 23, 9, 23},
  };
  unsigned seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " to " << c.dw << "x" << c.dh);
    const std::vector<std::uint8_t> src = busy_plane(c.sw, c.sh, seed++);
    const std::vector<std::uint8_t> expected = whole_plane_resize(src, c.sw, c.sh, c.dw, c.dh);
    ASSERT_FALSE(expected.empty());
    std::vector<std::uint8_t> dst(expected.size(), 0);
    ASSERT_EQ(resize_lanczos_image(src.data(), dst.data(), c.sw, c.sh, c.dw, c.dh), 0);
    EXPECT_EQ(dst, expected);
  }
}

TEST(LanczosResize, UnusableArgumentsFailAndLeaveTheTargetAlone) {
  const std::vector<std::uint8_t> src = ramp(16, 16);
  std::vector<std::uint8_t> dst(256, 7);
  EXPECT_EQ(resize_lanczos_image(src.data(), dst.data(), 16, 16, 0, 8), -1);
  EXPECT_EQ(resize_lanczos_image(src.data(), dst.data(), 0, 16, 8, 8), -1);
  EXPECT_EQ(resize_lanczos_image(nullptr, dst.data(), 16, 16, 8, 8), -1);
  EXPECT_EQ(resize_lanczos_image(src.data(), nullptr, 16, 16, 8, 8), -1);
  EXPECT_TRUE(std::all_of(dst.begin(), dst.end(), [](std::uint8_t v) { return v == 7; }));
}

}  // namespace
}  // namespace qz
