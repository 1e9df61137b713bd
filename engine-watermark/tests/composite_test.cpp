// The geometry and arithmetic of drawing a mark: its size, its shadow, its
// spot and the blend into the image's codes.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "engine-watermark/composite/blend_mark.h"
#include "engine-watermark/composite/drop_shadow.h"
#include "engine-watermark/composite/mark_size.h"
#include "engine-watermark/composite/place_mark.h"

namespace kestrova {
namespace {

// The expected sizes come from limits applied one after another to a width of `size` per cent of
// `W` and a height of width × `ratio`. Each limit scales both sides together, so a later one can
// undo an earlier one and the order is part of the contract.
TEST(MarkSize, AppliesItsLimitsInOrder) {
  struct Case {
    const char* what;
    // `size` is a percentage of the width and `ratio` is height over width: 20 on 1000 with 0.5
    // gives 200 × 100.
    double W, H, size, ratio;
    // A limit on the mark's width in pixels, empty when there is none. It comes before the minimum
    // height: 100 at ratio 0.05 gives 100 × 5, which then grows to 240 × 12.
    std::optional<double> cap;
    MarkSize expected;
  };
  // The long line shows why order matters: 500 × 5 is raised to 1200 × 12, then cut to 94 % of
  // 1000, so 940 × 9.4, rounded to 9. In the last row 50 × 12.5 becomes 50 × 13.
  const Case cases[] = {
      {"the size share of the width", 1000, 1000, 20, 0.5, {}, {200, 100}},
      {"at most 15 % of the height", 1000, 600, 20, 0.5, {}, {180, 90}},
      {"a narrow glyph limited by the height", 1000, 600, 5, 10, {}, {9, 90}},
      {"at least 12 high", 1000, 1000, 5, 0.1, {}, {120, 12}},
      {"a long line: 12 high, then 94 % of the width undoes it", 1000, 1000, 50, 0.01, {}, {940, 9}},
      {"a PNG is enlarged at most twice", 4000, 4000, 50, 1, 200, {200, 200}},
      {"the cap can be exceeded to reach 12 high", 4000, 4000, 50, 0.05, 100, {240, 12}},
      {"at most 16 million pixels", 60000, 60000, 50, 1, {}, {4000, 4000}},
      {"never below one pixel", 100, 100, 5, 1000, {}, {1, 15}},
      {"halves away from zero", 1000, 1000, 5, 0.25, {}, {50, 13}},
  };
  for (const Case& c : cases) EXPECT_EQ(mark_size(c.W, c.H, c.size, c.ratio, c.cap), c.expected) << c.what;
}

TEST(GaussianKernel, IsNormalisedAndCentredWhereAsked) {
  const std::vector<float> plain = gaussian_kernel(1, 1.0, 0);
  // With radius 1 and deviation 1 the unscaled weights are e^-0.5, 1 and e^-0.5; dividing by their
  // sum makes the kernel add up to 1.
  const double e = std::exp(-0.5), sum = 1 + 2 * e;
  ASSERT_EQ(plain.size(), 3u);
  EXPECT_FLOAT_EQ(plain[0], static_cast<float>(e / sum));
  EXPECT_FLOAT_EQ(plain[1], static_cast<float>(1 / sum));
  EXPECT_FLOAT_EQ(plain[2], plain[0]);

  const std::vector<float> moved = gaussian_kernel(5, 1.0, 2);
  ASSERT_EQ(moved.size(), 11u);
  // Index 5 is the middle of the 11 weights, so a peak moved by +2 sits at 7.
  EXPECT_EQ(std::max_element(moved.begin(), moved.end()) - moved.begin(), 7);  // offset +2
  EXPECT_NEAR(std::accumulate(moved.begin(), moved.end(), 0.0), 1.0, 1e-6);
}

MarkImage mark_of(std::uint32_t w, std::uint32_t h, std::vector<float> coverage) {
  return MarkImage{w, h, std::move(coverage), {}};
}

// The shadow as one two-dimensional sum over the mark, in double precision:
// an independent statement of the blur and the move down.
double shadow_by_definition(const MarkImage& m, double sigma, double offset, std::uint32_t pad, std::int64_t t,
                            std::int64_t c) {
  // Across, the kernel is cut off at ceil(3σ), which is 4 for 1.2. Each direction is divided by
  // the sum of its own cut-off weights, not by the integral of an endless Gaussian.
  const std::int64_t r = static_cast<std::int64_t>(std::ceil(3 * sigma));
  double across_sum = 0, down_sum = 0;
  for (std::int64_t i = -r; i <= r; ++i) across_sum += std::exp(-double(i * i) / (2 * sigma * sigma));
  // Down, the window is the whole margin on either side and the peak sits at `offset`. `pad` is
  // widened before the minus sign because negating an unsigned value would wrap.
  for (std::int64_t i = -std::int64_t{pad}; i <= pad; ++i)
    down_sum += std::exp(-(i - offset) * (i - offset) / (2 * sigma * sigma));
  double value = 0;
  for (std::int64_t y = 0; y < m.height; ++y)
    for (std::int64_t x = 0; x < m.width; ++x) {
      // `t` and `c` count from the corner of the padded shadow, so taking off `pad` gives a
      // position relative to the mark.
      const std::int64_t dx = c - pad - x, dy = t - pad - y;
      if (std::abs(dx) > r || std::abs(dy) > pad) continue;
      value += m.coverage[y * m.width + x] * std::exp(-double(dx * dx) / (2 * sigma * sigma)) / across_sum *
               std::exp(-(dy - offset) * (dy - offset) / (2 * sigma * sigma)) / down_sum;
    }
  return value;
}

TEST(DropShadow, BlursAndMovesTheCoverageDown) {
  // The uneven coverage makes a swapped axis or a shadow moved up instead of down show in the
  // comparison.
  const MarkImage image = mark_of(3, 2, {0.0f, 1.0f, 0.5f, 0.25f, 0.0f, 1.0f});
  const Mark mark = drop_shadow(image, 1.2, 2.0);
  // Radius ceil(3.6) = 4; margin ceil(2) + 4 + 1.
  ASSERT_EQ(mark.shadow_margin, 7u);
  // The margin of 7 is added on both sides, so the 3 × 2 mark has a 17 × 16 shadow.
  const std::uint32_t pw = 3 + 14, ph = 2 + 14;
  ASSERT_EQ(mark.shadow.size(), std::size_t{pw} * ph);
  EXPECT_EQ(mark.image.coverage, image.coverage);
  for (std::uint32_t t = 0; t < ph; ++t)
    for (std::uint32_t c = 0; c < pw; ++c)
      ASSERT_NEAR(mark.shadow[t * pw + c], shadow_by_definition(image, 1.2, 2.0, 7, t, c), 1e-6) << t << "," << c;

  // A deviation below 0.3 is taken as 0.3: radius 1, margin 1 + 1 + 1.
  const Mark sharp = drop_shadow(mark_of(1, 1, {1.0f}), 0.01, 0.3);
  EXPECT_EQ(sharp.shadow_margin, 3u);
  EXPECT_NEAR(std::accumulate(sharp.shadow.begin(), sharp.shadow.end(), 0.0), 1.0, 1e-5);
}

TEST(PlaceMark, ShapesAndSpots) {
  EXPECT_EQ(shape_class(1050, 1000), ShapeClass::square);  // exactly 1.05 is not landscape
  EXPECT_EQ(shape_class(1051, 1000), ShapeClass::landscape);
  EXPECT_EQ(shape_class(1000, 1051), ShapeClass::portrait);
  EXPECT_EQ(shape_class(1, 1), ShapeClass::square);

  struct Case {
    std::uint32_t W, H, mw, mh, spot;
    MarkCorner expected;
  };
  // Spots count row by row through a 3 × 3 grid from the top left, and in these rows the margin is
  // 3 % of `W`. Spot 8 gives 1000 - 30 - 150 = 820 and 600 - 30 - 90 = 480. The mark wider than
  // its image has (100 - 103) / 2 = -1.5, which goes down to -2, not towards zero.
  const Case cases[] = {
      {1000, 600, 150, 90, 0, {30, 30}},    {1000, 600, 150, 90, 4, {425, 255}},
      {1000, 600, 150, 90, 8, {820, 480}},  {1000, 600, 151, 91, 5, {819, 254}},
      {1000, 600, 150, 90, 6, {30, 480}},   {100, 100, 103, 1, 1, {-2, 3}},  // centred, rounded down
      {50, 40, 10, 10, 2, {38, 2}},  // margin round(1.5) = 2
  };
  for (const Case& c : cases)
    EXPECT_EQ(place_mark(c.W, c.H, c.mw, c.mh, c.spot), c.expected) << c.spot << " " << c.W << "x" << c.H;
}

Mark solid_mark(std::uint32_t w, std::uint32_t h) {
  return drop_shadow(mark_of(w, h, std::vector<float>(std::size_t{w} * h, 1.0f)), 0.3, 1.0);
}

TEST(BlendMark, FullCoverageWritesTheCodeAndHalfOpacityMixes) {
  const Mark mark = solid_mark(4, 2);
  MarkColours white;
  white.solid = {255, 255, 255};

  PixelBuffer opaque{std::vector<std::uint8_t>(20 * 10 * 3, 0), 20, 10, 3};
  blend_mark(opaque, 1, mark, {8, 4}, 1.0f, white);
  // The mark covers columns 8 to 11 and rows 4 and 5; the two checks take the first channel of its
  // first pixel and the last channel of its last.
  EXPECT_EQ(opaque.data[(4 * 20 + 8) * 3], 255);
  EXPECT_EQ(opaque.data[(5 * 20 + 11) * 3 + 2], 255);

  PixelBuffer half{std::vector<std::uint8_t>(20 * 10 * 3, 0), 20, 10, 3};
  blend_mark(half, 1, mark, {8, 4}, 0.5f, white);
  EXPECT_EQ(half.data[(4 * 20 + 8) * 3], 128);  // floor(0.5 × 255 + 0.5)

  // Around the mark the shadow darkens and never lightens.
  PixelBuffer grey{std::vector<std::uint8_t>(20 * 10, 200), 20, 10, 1};
  blend_mark(grey, 1, mark, {8, 4}, 1.0f, white);
  EXPECT_EQ(grey.data[4 * 20 + 8], 255);
  EXPECT_LT(grey.data[6 * 20 + 9], 150);  // below the mark: the shadow is moved down
  // The shadow's margin is 1 + 1 + 1 = 3, so it begins at column 5 and row 1 and cannot reach the
  // first pixel.
  EXPECT_EQ(grey.data[0], 200);
  for (std::uint8_t v : grey.data) EXPECT_TRUE(v <= 200 || v == 255);
}

TEST(BlendMark, SkipsWhatFallsOutsideTheImage) {
  const Mark mark = solid_mark(30, 30);
  MarkColours black;
  black.solid = {0, 0, 0};
  // The corners are in displayed coordinates. They give a mark that overlaps every edge, one that
  // runs out at the right and bottom, one entirely to the left even with its shadow, and one that
  // starts below the last row while its shadow margin begins on it.
  for (const MarkCorner corner : {MarkCorner{-10, -10}, MarkCorner{5, 5}, MarkCorner{-40, 3}, MarkCorner{9, 12}}) {
    PixelBuffer small{std::vector<std::uint8_t>(10 * 12 * 3, 100), 10, 12, 3};
    blend_mark(small, 6, mark, corner, 1.0f, black);  // displayed 12 × 10
    EXPECT_EQ(small.data.size(), 10u * 12 * 3);
  }
}

}  // namespace
}  // namespace kestrova
