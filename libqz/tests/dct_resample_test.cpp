// Plane resampling: block-wise in the DCT domain, and in the pixel domain.
#include "libqz/dct/dct_resample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "libqz/dct/pixel_resize.h"
#include "libqz/tests/dct_test_support.h"

namespace qz {
namespace {

using Plane = std::vector<std::uint8_t>;
// Destinations are filled with this value before a call, so a sample that still reads 7 was not
// written. The flat sources here use other levels (50, 90, 200, 230), so a written sample cannot
// pass for an untouched one.
constexpr std::uint8_t kSentinel = 7;

// The seed fixes the contents, so a failing case can be repeated exactly. The size is multiplied
// as int before the cast, so width * height must fit an int.
Plane random_plane(int width, int height, std::uint32_t seed) {
  dct_test::BlockSource source(seed);
  Plane plane(static_cast<std::size_t>(width * height));
  source.samples(plane.data(), width * height);
  return plane;
}

// The plane must stay small enough for its brightest sample to fit a byte. At 21 x 13 the last
// sample is 20 + 3 * 20 + 2 * 12 = 104, so the cast does not wrap.
Plane gradient_plane(int width, int height) {
  Plane plane(static_cast<std::size_t>(width * height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x)
      plane[static_cast<std::size_t>(y * width + x)] = static_cast<std::uint8_t>(20 + 3 * x + 2 * y);
  }
  return plane;
}

// Edge blocks repeat the last column and row: with columns 8 and 9 equal,
// the block that holds them is flat and decodes to exactly their value.
TEST(DctResample, ScalingRepeatsTheEdgeSamples) {
  // Ten is not a multiple of 8, so the second block in each direction holds only two real columns
  // or rows and the rest has to be filled in.
  const int width = 10, height = 10;
  Plane src(static_cast<std::size_t>(width * height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Each of the four blocks gets a single level: 50 in the full one, 200 in the two at the
      // sides and 230 in the corner. A fill that did anything but repeat the edge would make the
      // outer blocks uneven and shift their decoded level.
      src[static_cast<std::size_t>(y * width + x)] = static_cast<std::uint8_t>(x < 8 && y < 8     ? 50
                                                                               : x >= 8 && y >= 8 ? 230
                                                                                                  : 200);
    }
  }
  Plane dst(25, kSentinel);
  // The last two arguments are the size each 8x8 block shrinks to. Two blocks of 4 would make 8
  // columns and rows, of which the destination keeps 5.
  ASSERT_EQ(fdct_idct_scale(src.data(), dst.data(), width, height, 5, 5, 4, 4), 0);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 5; ++x) {
      // Output columns 0 to 3 come from the first block and column 4 is the first one of the
      // second block; rows work the same way.
      const int expected = x < 4 && y < 4 ? 50 : x == 4 && y == 4 ? 230 : 200;
      EXPECT_EQ(dst[static_cast<std::size_t>(y * 5 + x)], expected) << "(" << x << ", " << y << ")";
    }
  }
}

TEST(DctResample, ScalingWritesOnlyWhatTheBlocksReachInsideTheDestination) {
  const Plane src(16 * 16, 90);
  // Two blocks across make 2 x 3 = 6 columns of the 8; four rows are cut to 3.
  Plane dst(8 * 3, kSentinel);
  // Each block comes out 3 columns wide and 6 rows high, so the first row of blocks is already
  // enough for the 3 destination rows. Columns 6 and 7 are reached by no block and must keep the
  // sentinel.
  ASSERT_EQ(fdct_idct_scale(src.data(), dst.data(), 16, 16, 8, 3, 3, 6), 0);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 8; ++x)
      EXPECT_EQ(dst[static_cast<std::size_t>(y * 8 + x)], x < 6 ? 90 : kSentinel) << x << "," << y;
  }
}

// Two calls name block sizes with no transform (5x3 and 9x9), one has no source and one has no
// width. The single check at the end covers all four, so none of them may write before it refuses.
TEST(DctResample, ScalingRefusesPairsWithoutATransform) {
  const Plane src(64, 90);
  Plane dst(64, kSentinel);
  EXPECT_EQ(fdct_idct_scale(src.data(), dst.data(), 8, 8, 5, 3, 5, 3), -1);
  EXPECT_EQ(fdct_idct_scale(src.data(), dst.data(), 8, 8, 8, 8, 9, 9), -1);
  EXPECT_EQ(fdct_idct_scale(nullptr, dst.data(), 8, 8, 4, 4, 4, 4), -1);
  EXPECT_EQ(fdct_idct_scale(src.data(), dst.data(), 0, 8, 4, 4, 4, 4), -1);
  EXPECT_TRUE(std::all_of(dst.begin(), dst.end(), [](std::uint8_t v) { return v == kSentinel; }));
}

TEST(DctResample, LowPassToTheDcLeavesEachBlockAtItsMean) {
  const int width = 16, height = 16;
  Plane plane = random_plane(width, height, 41);
  // The filter works in place, so the means have to be taken from a copy of the input.
  const Plane source = plane;
  // The arguments after the size switch truncation on and keep one column and one row of
  // coefficients, which leaves the DC term alone.
  ASSERT_EQ(fdct_lpf_idct_component(plane.data(), width, height, 1, 1, 1), 0);
  for (int by = 0; by < 2; ++by) {
    for (int bx = 0; bx < 2; ++bx) {
      int sum = 0;
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) sum += source[static_cast<std::size_t>((by * 8 + y) * width + bx * 8 + x)];
      }
      const int first = plane[static_cast<std::size_t>(by * 8 * width + bx * 8)];
      // The level may be off by one because the DC term and the output are both rounded: a block
      // summing to 8000 has mean 125, and 124 to 126 pass. Flatness is checked exactly below,
      // against the block's own first sample.
      EXPECT_LE(std::abs(first - sum / 64.0), 1.0);
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x)
          ASSERT_EQ(plane[static_cast<std::size_t>((by * 8 + y) * width + bx * 8 + x)], first);
      }
    }
  }
}

// Neither side is a multiple of 8, so partial blocks at the right and bottom take part as well.
// The zero turns truncation off, and the 1, 1 after it must then be ignored: keeping only the DC
// term would flatten a ramp that climbs 21 levels across a block, far beyond the tolerance of one.
TEST(DctResample, WithoutTruncationTheRoundTripKeepsASmoothPlane) {
  const int width = 21, height = 13;
  Plane plane = gradient_plane(width, height);
  const Plane source = plane;
  ASSERT_EQ(fdct_lpf_idct_component(plane.data(), width, height, 0, 1, 1), 0);
  for (std::size_t i = 0; i < plane.size(); ++i) ASSERT_LE(std::abs(plane[i] - source[i]), 1) << i;
}

// Runs the stages by hand through separate buffers.
Plane halve_by_hand(Plane plane, const std::vector<int>& widths, const std::vector<int>& heights) {
  // Entry 0 of each list is the starting size, so both lists need at least one entry.
  int width = widths[0], height = heights[0];
  // The longer list sets the number of stages. A direction whose list has run out keeps its size
  // and its 8 points per block: {37, 19, 10, 5} with {29, 15} goes 37x29 to 19x15 to 10x15 to
  // 5x15. With one entry in both lists the loop does not run and the plane is returned as it came.
  for (std::size_t s = 1; s < std::max(widths.size(), heights.size()); ++s) {
    const bool across = s < widths.size(), down = s < heights.size();
    const int next_width = across ? widths[s] : width, next_height = down ? heights[s] : height;
    Plane next(static_cast<std::size_t>(next_width * next_height));
    // EXPECT rather than ASSERT, because a fatal assertion can only return from a function whose
    // result is void.
    EXPECT_EQ(fdct_idct_scale(plane.data(), next.data(), width, height, next_width, next_height, across ? 4 : 8,
                              down ? 4 : 8),
              0);
    // The next stage reads this one's output, so the plane and its size have to change together,
    // after the call has used the old ones.
    plane = next;
    width = next_width;
    height = next_height;
  }
  return plane;
}

TEST(DctResample, MultiStageHalvingEndsInThePlane) {
  struct Case {
    std::vector<int> widths;
    std::vector<int> heights;
  };
  const Case cases[] = {
      {{37, 19, 10, 5}, {29, 15}},  // three stages, the last across only
      {{40, 20}, {24, 12}},         // one stage: the result comes back from the work buffer
      {{40, 20, 10}, {24}},         // across only
      {{40}, {24, 12, 6}},          // down only
      {{40}, {24}},                 // nothing to do
  };
  for (const Case& c : cases) {
    Plane plane = random_plane(c.widths[0], c.heights[0], 42);
    // The helper takes the plane by value, so the call under test still starts from the original
    // samples.
    const Plane expected = halve_by_hand(plane, c.widths, c.heights);
    ASSERT_EQ(multi_stage_fdct_idct(plane.data(), c.widths, c.heights), 0);
    // The result is packed at the start of the original buffer, with the new width as its stride.
    // Only that part is compared: for 40x24 to 20x12 it is 240 of the 960 samples.
    ASSERT_TRUE(std::equal(expected.begin(), expected.end(), plane.begin()))
        << c.widths.size() << " widths, " << c.heights.size() << " heights";
  }
}

TEST(DctResample, MultiStageRefusesSizesThatDoNotHalve) {
  // Each size must be half the one before, rounded up, as in 37, 19, 10, 5. So 21 after 40 and 11
  // after 20 are refused, as are zero, negative and empty lists.
  const std::vector<std::vector<int>> bad_lists = {{}, {40, 21}, {40, 20, 0}, {0}, {40, 20, 11}, {-8, 4}};
  const std::vector<int> fine = {40, 20};
  for (const auto& bad : bad_lists) {
    Plane plane = random_plane(40, 40, 43);
    const Plane before = plane;
    // Each bad list is tried in both directions beside a good one. In {40, 20, 11} the first step
    // is valid, so an unchanged plane shows that the whole list is checked before any stage
    // writes.
    EXPECT_EQ(multi_stage_fdct_idct(plane.data(), bad, fine), -1);
    EXPECT_EQ(multi_stage_fdct_idct(plane.data(), fine, bad), -1);
    EXPECT_EQ(plane, before);
  }
  EXPECT_EQ(multi_stage_fdct_idct(nullptr, fine, fine), -1);
}

TEST(PixelResize, HalvingAveragesAndClampsTheLastPair) {
  Plane src(25);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 5; ++x) src[static_cast<std::size_t>(y * 5 + x)] = static_cast<std::uint8_t>(10 * y + x);
  }
  Plane dst(9, kSentinel);
  // The destination comes first here, unlike in fdct_idct_scale.
  ASSERT_EQ(BL_x2_color_component(dst.data(), src.data(), 5, 5, 3, 3), 0);
  // Means round half up: samples 0, 1, 10 and 11 give 5.5, stored as 6. The fifth column and row
  // have no partner and pair with themselves, so the top right is the mean of 4, 4, 14 and 14,
  // which is 9, and the last corner stays 44.
  EXPECT_EQ(dst, (Plane{6, 8, 9, 26, 28, 29, 41, 43, 44}));
}

TEST(PixelResize, HalvingOnlyPairsTheDirectionsThatHalve) {
  struct Case {
    int src_w, src_h, dst_w, dst_h;
    // Left empty when the source itself is the expected result.
    Plane expected;
  };
  // Source: row y, column x holds 40 * y + 10 * x + 1.
  const Case cases[] = {
      {4, 2, 2, 2, {6, 26, 46, 66}},     // across only: means of 1 and 11, 21 and 31, ...
      {2, 4, 2, 2, {21, 31, 101, 111}},  // down only
      {4, 4, 4, 4, {}},                  // neither: a copy
      {4, 4, 2, 2, {26, 46, 106, 126}},  // both
  };
  for (const Case& c : cases) {
    Plane src(static_cast<std::size_t>(c.src_w * c.src_h));
    for (int y = 0; y < c.src_h; ++y) {
      for (int x = 0; x < c.src_w; ++x)
        src[static_cast<std::size_t>(y * c.src_w + x)] = static_cast<std::uint8_t>(40 * y + 10 * x + 1);
    }
    Plane dst(static_cast<std::size_t>(c.dst_w * c.dst_h), kSentinel);
    ASSERT_EQ(BL_x2_color_component(dst.data(), src.data(), c.src_w, c.src_h, c.dst_w, c.dst_h), 0);
    EXPECT_EQ(dst, c.expected.empty() ? src : c.expected) << c.src_w << "x" << c.src_h;
  }
}

// Positions count from 1 and, in the cases that change size, fit 1 + r/4 + i * r, where r is
// source size over destination size. With r = 3, position 1.75 takes a quarter of sample 1 and
// three quarters of sample 2: 0.25 * 0 + 0.75 * 40 = 30.
TEST(PixelResize, BilinearBlendsTheSamplesAroundEachPosition) {
  struct Case {
    Plane src;
    int src_w, src_h, dst_w, dst_h;
    Plane expected;
  };
  const Case cases[] = {
      // Same size: a copy.
      {{9, 200, 31, 4, 255, 0}, 3, 2, 3, 2, {9, 200, 31, 4, 255, 0}},
      // Halving: positions 1.5, 3.5, ... blend pairs evenly.
      {{10, 20, 30, 41, 50, 60, 70, 80}, 4, 2, 2, 1, {35, 55}},
      // Doubling: positions 1.125, 1.625, 2.125, 2.625; the last two clamp to sample 2.
      {{0, 80}, 2, 1, 4, 1, {10, 50, 80, 80}},
      // A third: positions 1.75, 4.75, 7.75.
      {{0, 40, 0, 0, 100, 0, 0, 200, 0}, 9, 1, 3, 1, {30, 75, 150}},
  };
  for (const Case& c : cases) {
    Plane dst(static_cast<std::size_t>(c.dst_w * c.dst_h), kSentinel);
    ASSERT_EQ(bilinear_resize(dst.data(), c.src.data(), c.src_w, c.src_h, c.dst_w, c.dst_h), 0);
    EXPECT_EQ(dst, c.expected) << c.src_w << "x" << c.src_h << " to " << c.dst_w << "x" << c.dst_h;
  }
}

// A zero on either the source or the destination side is enough to be refused, and the shared
// check at the end shows that no call wrote first.
TEST(PixelResize, EmptySizesLeaveTheDestinationAlone) {
  const Plane src(16, 100);
  Plane dst(16, kSentinel);
  EXPECT_EQ(bilinear_resize(dst.data(), src.data(), 4, 4, 0, 4), -1);
  EXPECT_EQ(bilinear_resize(dst.data(), src.data(), 0, 4, 4, 4), -1);
  EXPECT_EQ(BL_x2_color_component(dst.data(), src.data(), 4, 4, 2, 0), -1);
  EXPECT_TRUE(std::all_of(dst.begin(), dst.end(), [](std::uint8_t v) { return v == kSentinel; }));
}

}  // namespace
}  // namespace qz
