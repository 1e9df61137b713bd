// The Lanczos plane resize through ImageMagick. ImageMagick's Q16 build may
// differ by one from other builds, so comparisons allow small differences.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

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
