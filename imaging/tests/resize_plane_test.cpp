/*
 * Checks resize_plane through properties of its output as well as against a floating-point
 * reference. One table of size pairs drives the flat, ramp and reference tests; in each pair at
 * least one side changes, so the filter runs instead of the same-size copy. The copy, the
 * averaging of fine patterns and the refused inputs have tests of their own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <vector>

#include "imaging/resize.h"
#include "imaging/tests/test_images.h"

namespace kestrova {
namespace {

using namespace test_images;

struct Sizes {
  std::uint32_t sw, sh, dw, dh;
};

std::ostream& operator<<(std::ostream& out, const Sizes& s) {
  return out << s.sw << "x" << s.sh << " -> " << s.dw << "x" << s.dh;
}

// Mixes shrinking, growing, one axis left unchanged, single pixels and one-pixel strips, and grows
// one axis while shrinking the other (17×13 to 100×3).
const std::vector<Sizes> kSizes = {
    {64, 48, 32, 24},   {64, 48, 128, 96}, {64, 48, 64, 17},  {64, 48, 5, 48},   {1, 1, 9, 4},
    {9, 4, 1, 1},       {1, 30, 1, 7},     {30, 1, 61, 1},    {17, 13, 100, 3},  {100, 80, 13, 11},
    {300, 200, 37, 25}, {37, 25, 300, 200}};

TEST(ResizePlane, SameSizeIsAnExactCopyOfTheImage) {
  const Bytes src = noise(31 * 17, 1);
  Bytes longer = src;
  // Forty surplus bytes of 7 must not reach the result.
  longer.resize(src.size() + 40, 7);
  for (const Bytes& buffer : {src, longer}) {
    const auto copy = resize_plane(buffer, 31, 17, 31, 17);
    ASSERT_TRUE(copy) << copy.error();
    EXPECT_EQ(*copy, src);
  }
}

// Holds exactly because the weights of each output sample sum to 16384: 254 becomes 16256 in the
// ring, and 16256 × 16384 shifted right by 20 is 254 again. The values 0 and 255 sit on the
// clamp's limits.
TEST(ResizePlane, FlatStaysFlat) {
  for (const Sizes& s : kSizes) {
    for (std::uint8_t value : {0, 1, 128, 254, 255}) {
      SCOPED_TRACE(testing::Message() << s << " value " << int(value));
      const auto out = resize_plane(Bytes(std::size_t{s.sw} * s.sh, value), s.sw, s.sh, s.dw, s.dh);
      ASSERT_TRUE(out) << out.error();
      EXPECT_EQ(*out, Bytes(std::size_t{s.dw} * s.dh, value));
    }
  }
}

TEST(ResizePlane, RampStaysMonotonic) {
  for (const Sizes& s : kSizes) {
    SCOPED_TRACE(testing::Message() << s);
    // Runs from 0 to 255 over n samples; max keeps the divisor at 1 for a single sample, whose
    // value is 0.
    const auto ramp = [](std::uint32_t i, std::uint32_t n) { return std::uint8_t(i * 255 / std::max(1u, n - 1)); };
    const Bytes across = plane(s.sw, s.sh, [&](auto x, auto) { return ramp(x, s.sw); });
    const Bytes down = plane(s.sw, s.sh, [&](auto, auto y) { return ramp(y, s.sh); });
    const auto a = resize_plane(across, s.sw, s.sh, s.dw, s.dh);
    const auto d = resize_plane(down, s.sw, s.sh, s.dw, s.dh);
    ASSERT_TRUE(a && d);
    for (std::uint32_t y = 0; y < s.dh; ++y) {
      for (std::uint32_t x = 0; x < s.dw; ++x) {
        const std::size_t i = std::size_t{y} * s.dw + x;
        if (x > 0) {
          ASSERT_GE((*a)[i], (*a)[i - 1]) << "column " << x << " row " << y;
        }
        if (y > 0) {
          ASSERT_GE((*d)[i], (*d)[i - s.dw]) << "column " << x << " row " << y;
          // The source rows are identical here, and vertical weights summing to exactly one
          // reproduce them without rounding differences.
          ASSERT_EQ((*a)[i], (*a)[i - s.dw]) << "a horizontal ramp changed down a column";
        }
      }
    }
  }
}

// A point-sampling or fixed-width filter would pick whole stripes and give
// black, white or moiré; one stretched by the ratio gives the mean.
TEST(ResizePlane, ShrinkingFineDetailAveragesInsteadOfAliasing) {
  struct Case {
    const char* name;
    std::uint8_t (*pattern)(std::uint32_t, std::uint32_t);
    double mean;
  };
  // The means follow from the share of white: one line in three gives 255 / 3 = 85, one in two
  // gives 127.5.
  const Case cases[] = {
      {"one-pixel stripes", [](std::uint32_t x, std::uint32_t) { return std::uint8_t(x % 2 ? 255 : 0); }, 127.5},
      {"two-pixel stripes", [](std::uint32_t x, std::uint32_t) { return std::uint8_t(x / 2 % 2 ? 255 : 0); }, 127.5},
      {"every third line", [](std::uint32_t, std::uint32_t y) { return std::uint8_t(y % 3 ? 0 : 255); }, 85.0},
      {"checkerboard", [](std::uint32_t x, std::uint32_t y) { return std::uint8_t((x + y) % 2 ? 255 : 0); }, 127.5},
  };
  for (const Case& c : cases) {
    for (const auto& [dw, dh] : {std::pair{500u, 500u}, std::pair{457u, 411u}}) {
      SCOPED_TRACE(testing::Message() << c.name << " to " << dw << "x" << dh);
      const auto out = resize_plane(plane(4000, 4000, c.pattern), 4000, 4000, dw, dh);
      ASSERT_TRUE(out) << out.error();
      // The outermost samples lose part of their filter to the edge and come
      // out a little less even.
      for (std::uint32_t y = 0; y < dh; ++y) {
        for (std::uint32_t x = 0; x < dw; ++x) {
          // The filter reaches three target samples each side. At 8 to 1, sample 3 is centred on
          // 28 and starts at 4, inside the source, whereas sample 2 is centred on 20 and would
          // start at -4.
          const bool inner = x >= 3 && x < dw - 3 && y >= 3 && y < dh - 3;
          const int v = (*out)[std::size_t{y} * dw + x];
          ASSERT_NEAR(v, c.mean, inner ? 3 : 20) << "column " << x << " row " << y;
        }
      }
    }
  }
}

TEST(ResizePlane, MatchesAFloatingPointConvolution) {
  for (const Sizes& s : kSizes) {
    SCOPED_TRACE(testing::Message() << s);
    const Bytes src = noise(std::size_t{s.sw} * s.sh, s.sw * 7 + s.dh);
    const auto out = resize_plane(src, s.sw, s.sh, s.dw, s.dh);
    ASSERT_TRUE(out) << out.error();
    EXPECT_LE(largest_difference(*out, reference_resize(src, s.sw, s.sh, 1, s.dw, s.dh)), 1);
  }
}

TEST(ResizePlane, RefusesWhatItCannotResize) {
  // A source of width 0 needs no bytes, so an empty buffer passes the length check and the
  // zero-size message is reached.
  const std::vector<std::tuple<const char*, std::size_t, Sizes, std::string>> cases = {
      {"one byte short", 20 * 10 - 1, {20, 10, 5, 5}, "Size of buffer is smaller than required"},
      {"one byte short at the same size", 20 * 10 - 1, {20, 10, 20, 10}, "Size of buffer is smaller than required"},
      {"empty buffer", 0, {20, 10, 5, 5}, "Size of buffer is smaller than required"},
      {"size beyond any buffer", 16, {0xFFFFFFFF, 0xFFFFFFFF, 5, 5}, "Size of buffer is smaller than required"},
      {"empty source", 0, {0, 10, 5, 5}, "Image width and height must not be zero"},
      {"empty target", 200, {20, 10, 5, 0}, "Image width and height must not be zero"},
  };
  for (const auto& [name, bytes, s, text] : cases) {
    SCOPED_TRACE(name);
    const auto out = resize_plane(Bytes(bytes, 9), s.sw, s.sh, s.dw, s.dh);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), text);
  }
  // Equal sizes take the copy path even at 0×0, so the answer is an empty image, not an error.
  const auto nothing = resize_plane({}, 0, 0, 0, 0);
  ASSERT_TRUE(nothing);
  EXPECT_TRUE(nothing->empty());
}

}  // namespace
}  // namespace kestrova
