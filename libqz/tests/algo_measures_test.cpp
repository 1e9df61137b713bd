/*
 * Checks the measures that steer the quality search on planes whose right answers can be worked
 * out by hand. Where a measure works on a Picture, a plane is filled from a function of x and y,
 * set as the picture's luma, and the result is read back from a context of the picture or tile.
 * Order matters there: a context that another measure normally fills, such as the variance map
 * behind the smoothness or the target that the gradient raises, has to be prepared first. Noise
 * comes from a seeded generator, so every run sees the same samples.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "libqz/algo/edge.h"
#include "libqz/algo/gradient.h"
#include "libqz/algo/saturation.h"
#include "libqz/algo/smoothness.h"
#include "libqz/algo/synthetic_classifier.h"
#include "libqz/algo/variance.h"
#include "libqz/tests/algo_no_memory.h"
#include "libqz/tests/algo_test_support.h"

namespace Algo {
namespace {

using testing::Plane;
using testing::pictureOptions;

// 8-row flat stripes whose level rises by `step` from stripe to stripe.
int stripes(int y, int step) { return 40 + (y / 8) * step; }

// The expected value is the mean absolute deviation from a mean rounded down to an integer. The
// ramp 0 to 15 sums to 120, its mean becomes 7, and the deviations add up to 28 + 36 = 64, which
// over 16 samples is 4.
TEST(AlgoVariance, BlockDeviationIsTakenFromTheIntegerMean) {
  struct Case {
    std::string name;
    std::function<int(int x, int y)> sample;
    float deviation;
  };
  const std::vector<Case> cases = {
      {"flat", [](int, int) { return 77; }, 0.0f},
      {"checkerboard", [](int x, int y) { return (x + y) % 2 ? 255 : 0; }, 127.5f},
      {"ramp", [](int x, int y) { return y * 4 + x; }, 4.0f},
      // Sum 4: the mean is 0, so only the four ones deviate.
      {"four ones in twelve zeros", [](int x, int) { return x == 0 ? 1 : 0; }, 0.25f},
  };
  for (const Case& c : cases) {
    Plane block(4, 4);
    block.fill(c.sample);
    EXPECT_FLOAT_EQ(Variance::calc(block.data(), 4, 4), c.deviation) << c.name;
  }
}

// One tile is measured in a larger picture, and every map entry is checked, so a write outside the
// tile's own blocks shows up.
TEST(AlgoVariance, FillsTheMapUnderEachTileOnly) {
  Plane plane(40, 24);
  plane.fill([](int x, int y) { return (x + y) % 2 ? 200 : 100; });
  Picture picture(pictureOptions(40, 24), 0.45, PlaneSize{40, 24});
  picture.setLuma(plane.data());
  Variance::Context& map = picture.context<Variance::Context>();
  // The map needs its size before a tile can be measured into it: 40x24 samples make 10x6 blocks
  // of 4x4.
  ASSERT_TRUE(map.init(40, 24));
  EXPECT_EQ(map.columns(), 10);
  EXPECT_EQ(map.rows(), 6);
  Tile tile(picture, 8, 8, 16, 8);
  Variance().calc(tile);
  for (int row = 0; row < map.rows(); ++row)
    for (int column = 0; column < map.columns(); ++column) {
      // The tile starts at sample (8, 8) and is 16x8 large, so it covers block columns 2 to 5 and
      // rows 2 and 3.
      const bool under = row >= 2 && row < 4 && column >= 2 && column < 6;
      EXPECT_FLOAT_EQ(map.data()[row * map.columns() + column], under ? 50.0f : 0.0f) << row << "," << column;
    }
  // Row 1, column 3 within the tile is row 3, column 5 of the map, its last measured block. Read
  // the other way round, it would be row 5, which holds 0.
  EXPECT_FLOAT_EQ(map(tile, 1, 3), 50.0f);
}

// Each case is measured twice, straight from the samples and through the picture's variance map,
// and both ways must give the same smoothness.
TEST(AlgoSmoothness, RegionsOfFlatBlocksInLitBandsCount) {
  struct Case {
    std::string name;
    int width;
    int height;
    std::function<int(int x, int y)> sample;
    double smoothness;
    double raw;
  };
  // The raw value is checked as well because the smoothness saturates: 0.75 and 1.25 both end at
  // 1.0. The band of level 29 lies just under the limit of 30 and is only one block high, yet it
  // is expected to cost as much as a whole region row of black. A plane 60 wide has no room for a
  // region of 16 blocks of 4 samples.
  const std::vector<Case> cases = {
      {"flat grey", 256, 256, [](int, int) { return 128; }, 1.0, 1.25},
      {"under one region", 60, 200, [](int, int) { return 128; }, 0.0, 0.0},
      {"black first region row", 128, 128, [](int, int y) { return y < 64 ? 0 : 128; }, 1.0, 0.75},
      {"one dark band", 128, 128, [](int, int y) { return y >= 8 && y < 12 ? 29 : 128; }, 1.0, 0.75},
      {"texture", 128, 128, [](int x, int y) { return (x + y) % 2 ? 255 : 0; }, 0.0, 0.0},
      {"faint texture", 64, 64, [](int x, int) { return 100 + x % 2; }, 0.75, 0.625},
  };
  const ZarvoAlgo::Smoothness<unsigned char> measure(4.0, 16, 30);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Plane plane(c.width, c.height);
    plane.fill(c.sample);
    const auto [smoothness, raw] = measure.calc(plane.data(), c.width, c.height, c.width, nullptr, true);
    EXPECT_DOUBLE_EQ(smoothness, c.smoothness);
    EXPECT_DOUBLE_EQ(raw, c.raw);

    // Read from the picture's variance map, the measure agrees.
    Options options = pictureOptions(c.width, c.height);
    Picture picture(options, 0.45);
    picture.setLuma(plane.data());
    ASSERT_TRUE(picture.context<Variance::Context>().init(c.width, c.height));
    // The variance of every tile has to be in the map before the smoothness reads it.
    for (const auto& tile : picture.tiles().list()) Variance().calc(*tile);
    Smoothness().calc(picture);
    EXPECT_DOUBLE_EQ(picture.context<Smoothness::Context>().smoothness, c.smoothness);
  }
}

struct SaturationCase {
  std::string name;
  int lumaWidth;
  int lumaHeight;
  int chromaWidth;
  int chromaHeight;
  int lmc;
  // Luma, Cb and Cr of each sample.
  std::function<int(int x, int y)> luma;
  std::function<std::pair<int, int>(int x, int y)> chroma;
  double satM;
};

// Full-range JPEG values of pure red; the matching luma is 0.299 * 255, about 76, which the bright
// cases use.
std::pair<int, int> red(int, int) { return {85, 255}; }
std::pair<int, int> grey(int, int) { return {128, 128}; }
// Red in the first 100 chroma rows, grey below.
std::pair<int, int> redBand(int x, int y) { return y < 100 ? red(x, y) : grey(x, y); }

TEST(AlgoSaturation, CountsVividTwoByTwoBlocks) {
  const auto bright = [](int, int) { return 76; };
  // The band covers 100 of 1000 chroma rows, a tenth, which is expected to give 0.4 with lmc 2 and
  // twice that with lmc 3. In the large picture it covers a twentieth, which alone would give 0.2;
  // divided by the ratio 0.625 that is 0.32, while an integer ratio would be 0. The band in the
  // 4:2:0 picture is 20 of 200 rows, a tenth again.
  const std::vector<SaturationCase> cases = {
      {"pure red", 1000, 1000, 1000, 1000, 2, bright, red, 1.0},
      {"grey", 1000, 1000, 1000, 1000, 2, bright, grey, 0.0},
      {"red band", 1000, 1000, 1000, 1000, 2, bright, redBand, 0.4},
      {"red band, whole-saturation divisor", 1000, 1000, 1000, 1000, 3, bright, redBand, 0.8},
      {"dark red band", 1000, 1000, 1000, 1000, 2, [](int, int) { return 10; }, redBand, 0.2},
      // 2,500,000 / N = 0.625 is taken as a real ratio.
      {"red band in a large picture", 2000, 2000, 2000, 2000, 2, bright, redBand, 0.32},
      // Subsampled chroma: the darkest of the four luma samples decides.
      {"4:2:0 red band", 400, 400, 200, 200, 2, bright,
       [](int x, int y) { return y < 20 ? red(x, y) : grey(x, y); }, 0.2 * 2},
      {"4:2:0 red band over one dark luma sample in four", 400, 400, 200, 200, 2,
       [](int x, int y) { return x % 2 && y % 2 ? 10 : 76; },
       [](int x, int y) { return y < 20 ? red(x, y) : grey(x, y); }, 0.2},
      {"odd 4:2:0 sizes", 1001, 667, 501, 334, 2, bright, red, 1.0},
  };
  for (const SaturationCase& c : cases) {
    SCOPED_TRACE(c.name);
    Plane luma(c.lumaWidth, c.lumaHeight);
    luma.fill(c.luma);
    Plane cb(c.chromaWidth, c.chromaHeight);
    Plane cr(c.chromaWidth, c.chromaHeight);
    // The luma and chroma planes are filled separately because subsampled cases give them
    // different sizes.
    for (int y = 0; y < c.chromaHeight; ++y)
      for (int x = 0; x < c.chromaWidth; ++x) std::tie(cb.at(x, y), cr.at(x, y)) = c.chroma(x, y);
    Options options = pictureOptions(c.lumaWidth, c.lumaHeight);
    options.lmc = c.lmc;
    Picture picture(options, 0.45);
    picture.setLuma(luma.data());
    EXPECT_TRUE(Saturation(c.chromaWidth, c.chromaHeight, 20.0, 0.6).calc(picture, cb.data(), cr.data()));
    EXPECT_NEAR(picture.context<Saturation::Context>().satM, c.satM, 1e-12);
  }
}

TEST(AlgoSaturation, AGreyPictureHasNone) {
  Plane luma(640, 480, 90);
  Options options = pictureOptions(640, 480);
  options.lmc = 2;
  Picture picture(options, 0.45);
  picture.setLuma(luma.data());
  // Starts from a non-zero value, so that the 0 expected below proves the measure wrote its result
  // rather than returning early.
  picture.context<Saturation::Context>().satM = 0.5;
  // No chroma planes at all, and chroma planes of no size.
  EXPECT_TRUE(Saturation(0, 0, 20.0, 0.6).calc(picture, nullptr, nullptr));
  EXPECT_EQ(picture.context<Saturation::Context>().satM, 0);
  // Valid pointers with a size of 0 must count as no chroma too, so the single vivid sample must
  // not matter.
  const std::uint8_t stray[1] = {255};
  EXPECT_TRUE(Saturation(0, 0, 20.0, 0.6).calc(picture, stray, stray));
  EXPECT_EQ(picture.context<Saturation::Context>().satM, 0);
}

TEST(AlgoSyntheticClassifier, ValuesFlatLevelsAndFewValues) {
  struct Case {
    std::string name;
    std::function<int(int x, int y)> sample;
    double value;
  };
  std::uint32_t seed = 12345;
  // The stripes are eight levels of 512 samples. The peak term is (512 / 16 - 20) / 60 = 0.2. With
  // 248 counts below the mean and 8 not below it, the histogram term is (31 - 1.5) / 40. Of the 62
  // interior rows 14 touch a neighbouring stripe, which leaves 48 flat ones.
  const std::vector<Case> cases = {
      // Peak, histogram and flatness terms each at their maximum.
      {"two flat halves", [](int, int y) { return y < 32 ? 50 : 200; }, 3.0},
      {"stripes", [](int, int y) { return stripes(y, 3); }, 0.2 + 29.5 / 40 + 2 * (48.0 / 62 - 0.5)},
      {"noise",
       [&seed](int, int) {
         seed = seed * 1103515245u + 12345u;
         return static_cast<int>(seed >> 24);
       },
       0.0},
  };
  for (const Case& c : cases) {
    Plane tile(64, 64);
    tile.fill(c.sample);
    EXPECT_NEAR(ZarvoAlgo::SyntheticClassifier<unsigned char>::classify(tile.data(), 64, 64, 64), c.value, 1e-12)
        << c.name;
  }
  // The peak of 4 samples against an average of 4 / 256 and the 255 empty levels against a single
  // used one bring both other terms to their limit of 1.
  const std::uint8_t tiny[4] = {1, 1, 1, 1};
  // Too small for any interior sample: the flatness term is -0.5, so 0.
  EXPECT_NEAR(ZarvoAlgo::SyntheticClassifier<unsigned char>::classify(tiny, 2, 2, 2), 1.0 + 1.0, 1e-12);
}

// The classifier's value as its three terms define it, counted one sample
// at a time.
double classifiedByDefinition(Plane& tile, int width, int height) {
  long histogram[256] = {};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) ++histogram[tile.at(x, y)];
  // Levels seen only once are left out of the mean, so scattered single samples do not pull it
  // down.
  long peak = 0, repeatedSum = 0, repeated = 0;
  for (long count : histogram) {
    peak = std::max(peak, count);
    if (count >= 2) repeatedSum += count, ++repeated;
  }
  const double mean = repeated ? static_cast<double>(repeatedSum) / repeated : 0.0;
  int below = 0, above = 0;
  // A count equal to the mean goes to `above`. The largest count is never below the mean, so
  // `above` is at least 1 and can be divided by.
  for (long count : histogram) (count < mean ? below : above) += 1;
  long near = 0, flat = 0;
  // The outermost samples are skipped, since each counted sample needs all four neighbours.
  for (int y = 1; y + 1 < height; ++y)
    for (int x = 1; x + 1 < width; ++x) {
      const int s = tile.at(x, y);
      const int d = std::max({std::abs(s - tile.at(x - 1, y)), std::abs(s - tile.at(x + 1, y)),
                              std::abs(s - tile.at(x, y - 1)), std::abs(s - tile.at(x, y + 1))});
      near += d < 6;
      flat += d == 0;
    }
  // Without a nearly flat sample the ratio would be 0 / 0; -0.5 is what a ratio of 0 gives, and
  // the clamp turns it into 0.
  const double flatness = near > 0 ? static_cast<double>(flat) / near - 0.5 : -0.5;
  const double total = static_cast<double>(width) * height;
  return std::clamp(peak / (total / 256) - 20, 0.0, 60.0) / 60 +
         std::clamp(static_cast<double>(below) / above - 1.5, 0.0, 40.0) / 40 + 2 * std::clamp(flatness, 0.0, 0.5);
}

// Rows of every length the sixteen-sample steps meet: shorter than a step,
// a step and a tail, and rows longer than 255 steps, past which the lane
// counters start over. Few levels with flat runs keep the flatness term
// between its limits.
TEST(AlgoSyntheticClassifier, CountsNeighboursOverRowsOfAnyLength) {
  std::uint32_t seed = 99;
  // The interior is two samples shorter than the row: 18 gives exactly one step of sixteen, 17 and
  // 19 one sample less and more. 4083 gives 255 steps and one sample over, 4100 gives 256 steps
  // and two over.
  for (const int width : {3, 17, 18, 19, 34, 64, 255, 4083, 4100, 5000}) {
    for (const int height : {3, 9}) {
      Plane tile(width, height);
      tile.fill([&seed](int x, int) {
        seed = seed * 1103515245u + 12345u;
        // Columns with x % 7 below 4 hold 80 in every row, so the middle of each run is flat in
        // all four directions. The other columns reach 88, and a difference of 6 or more no longer
        // counts as near.
        return x % 7 < 4 ? 80 : 80 + static_cast<int>((seed >> 24) % 9);
      });
      EXPECT_NEAR(ZarvoAlgo::SyntheticClassifier<unsigned char>::classify(tile.data(), width, height, width),
                  classifiedByDefinition(tile, width, height), 1e-12)
          << width << "x" << height;
    }
  }
}

TEST(AlgoSyntheticClassifier, SetsTheTileTargetAndSyntheticFlag) {
  struct Case {
    std::string name;
    int stc;
    int stp;
    double qualTHR;
    int tileWidth;
    bool halves;  // else noise
    bool skipped;
    double target;
    int STP;
  };
  // A synthetic tile gains 0.2 on its target, but ends at 0.9 at most, so 0.8 does not become 1.0.
  // With stp 1 the flag is set for noise as well, without a raise. Skipped tiles must still carry
  // the picture's qualTHR as their target, for later steps to read.
  const std::vector<Case> cases = {
      {"synthetic tile raised", 2, 2, 0.45, 64, true, false, 0.65, 1},
      {"raise capped", 2, 2, 0.8, 64, true, false, 0.9, 1},
      {"photographic tile", 2, 2, 0.45, 64, false, false, 0.45, 0},
      {"mode for all tiles", 2, 1, 0.45, 64, false, false, 0.45, 1},
      {"classify without raising", 1, 2, 0.45, 64, true, false, 0.45, 1},
      {"classification off", 0, 2, 0.45, 64, true, true, 0.45, 0},
      {"narrow tile", 2, 2, 0.45, 31, true, true, 0.45, 0},
  };
  Plane plane(256, 256);
  std::uint32_t seed = 99;
  // One plane serves all the cases: noise on the left, two flat halves on the right. The tile's x
  // position, 0 or 128, picks between them.
  plane.fill([&seed](int x, int y) {
    if (x >= 128) return y < 32 ? 50 : 200;
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>(seed >> 24);
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Options options = pictureOptions(256, 256);
    options.stc = c.stc;
    options.stp = c.stp;
    Picture picture(options, c.qualTHR);
    picture.setLuma(plane.data());
    Tile tile(picture, c.halves ? 128 : 0, 0, c.tileWidth, 64);
    SyntheticClassifier(options).process(tile);
    const auto& context = tile.context<SyntheticClassifier::Context>();
    EXPECT_EQ(context.skipped, c.skipped);
    EXPECT_NEAR(context.target, c.target, 1e-12);
    EXPECT_EQ(context.STP, c.STP);
  }
}

// The gradient writes its own value but raises the target and sets the flag in the synthetic
// classifier's context, so both contexts are checked.
TEST(AlgoGradient, FindsBandingInFlatSteps) {
  struct Case {
    std::string name;
    int width;
    std::function<int(int x, int y)> sample;
    double target;
    double value;
    int STP;
    double raisedTarget;
  };
  // Steps of 3 between flat stripes count as banding and add 0.15 to the target, again up to 0.9.
  // Steps of 40 are real edges and a flat plane has no steps, so both leave the target alone.
  const std::vector<Case> cases = {
      {"stripes rising by 3", 64, [](int, int y) { return stripes(y, 3); }, 0.45, 1.0, 1, 0.6},
      {"raise capped", 64, [](int, int y) { return stripes(y, 3); }, 0.8, 1.0, 1, 0.9},
      {"flat", 64, [](int, int) { return 100; }, 0.45, 0.0, 0, 0.45},
      {"steps too steep", 64, [](int, int y) { return stripes(y, 40); }, 0.45, 0.0, 0, 0.45},
      {"too narrow", 8, [](int, int y) { return stripes(y, 3); }, 0.45, 0.0, 0, 0.45},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Plane plane(64, 64);
    plane.fill(c.sample);
    Picture picture(pictureOptions(64, 64), 0.45);
    picture.setLuma(plane.data());
    Tile tile(picture, 0, 0, c.width, 64);
    // Stands in for a classifier run, which would normally have left the tile's target here.
    tile.context<SyntheticClassifier::Context>().target = c.target;
    Gradient(c.width, 64).calc(tile);
    EXPECT_DOUBLE_EQ(tile.context<Gradient::Context>().value, c.value);
    EXPECT_EQ(tile.context<SyntheticClassifier::Context>().STP, c.STP);
    EXPECT_NEAR(tile.context<SyntheticClassifier::Context>().target, c.raisedTarget, 1e-12);
  }
}

// The odd size matters: the map is read with a stride of exactly 1001, so rows padded or rounded
// to another width would move the marked columns from row to row.
TEST(AlgoEdge, MarksTheStepOfAnOddSizedPlane) {
  Plane luma(1001, 667);
  luma.fill([](int x, int) { return x < 500 ? 60 : 200; });
  Picture picture(pictureOptions(1001, 667), 0.45);
  picture.setLuma(luma.data());
  EXPECT_EQ(Edge().calc(picture), 1);
  const Edge::Context& edges = picture.context<Edge::Context>();
  // An assertion, not an expectation, because the loops below read through this pointer.
  ASSERT_NE(edges.map, nullptr);
  ASSERT_EQ(edges.width, 1001);
  ASSERT_EQ(edges.height, 667);
  for (int y = 0; y < 667; ++y) {
    int marked = 0;
    for (int x = 0; x < 1001; ++x) {
      const std::uint8_t v = edges.map[static_cast<std::size_t>(y) * 1001 + x];
      ASSERT_TRUE(v == 0 || v == 255);
      // The line may lie up to three samples either side of the step at x = 500, but each row, the
      // first and last included, must have a mark.
      if (v) {
        EXPECT_GE(x, 497);
        EXPECT_LE(x, 503);
        ++marked;
      }
    }
    EXPECT_GT(marked, 0) << "row " << y;
  }
}

// The edge map is made in the caller's buffer: nothing of the plane's size
// comes from OpenCV's allocator, so a failing allocator changes nothing.
TEST(AlgoEdge, NeedsNoMemoryFromOpenCv) {
  Plane luma(64, 64);
  luma.fill([](int x, int y) { return (x - 32) * (x - 32) + (y - 32) * (y - 32) < 200 ? 200 : 40; });
  std::vector<std::uint8_t> expected(64 * 64);
  // The reference map is made while the allocator still works.
  Edge::canny(luma.data(), 64, 64, expected.data());
  std::vector<std::uint8_t> map(64 * 64);
  {
    // Allocation fails only while this object lives, so the scope closes before the maps are
    // compared.
    testing::OpenCvOutOfMemory noMemory;
    EXPECT_NO_THROW(Edge::canny(luma.data(), 64, 64, map.data()));
  }
  EXPECT_EQ(map, expected);
  // Two empty maps would compare equal, so the disc must really have left an edge.
  EXPECT_NE(std::count(map.begin(), map.end(), 255), 0);
}

}  // namespace
}  // namespace Algo
