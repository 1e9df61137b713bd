/*
 * Checks the score that tells how close a requantised tile is to its source, where 1 means
 * unchanged. Score takes the target and tolerance from the options, and processPicture measures
 * the source and leaves its results in the contexts of the picture and its tiles. TileCalculator
 * then compares one tile with a candidate, so processPicture has to run first. calc returns the
 * combined score and leaves its parts in terms(). The pictures are small functions of x and y, so
 * the expected terms can be worked out by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <new>
#include <string>

#include "libqz/algo/gradient.h"
#include "libqz/algo/score.h"
#include "libqz/algo/tile_calculator.h"
#include "libqz/tests/algo_test_support.h"
#include "libqz/tests/failing_allocations.h"

namespace Algo {
namespace {

using testing::header;
using testing::Plane;
using testing::pictureOptions;

// NaN marks a value that a case leaves open, since 0 and 1 are real expectations. It has to be
// tested with isnan, as NaN does not even equal itself.
constexpr double kUnchecked = std::numeric_limits<double>::quiet_NaN();

// The tile's measured region with each sample changed by `requantise`.
std::vector<std::uint8_t> requantisedTile(const Tile& tile, const std::function<int(int x, int y, int source)>& requantise) {
  // The copy is packed, with rows as long as the tile is wide, while the source is read with the
  // picture's stride. Values are clamped before the cast, which would otherwise wrap a negative
  // one round to a bright sample.
  std::vector<std::uint8_t> out(static_cast<std::size_t>(tile.width()) * tile.height());
  for (int y = 0; y < tile.height(); ++y)
    for (int x = 0; x < tile.width(); ++x)
      out[static_cast<std::size_t>(y) * tile.width() + x] = static_cast<std::uint8_t>(
          std::clamp(requantise(x, y, tile.origY()[static_cast<std::ptrdiff_t>(y) * tile.stride() + x]), 0, 255));
  return out;
}

TEST(AlgoScore, TargetAndToleranceComeFromTheTypeOrTheOverrides) {
  struct Case {
    int type;
    double toleranceOverride;
    double targetOverride;
    double qualTHR;
    double tolerance;
    double typeQualTHR;
  };
  // A negative override means none, so 0 counts as a value: type 5 with both at 0 gets target and
  // tolerance 0. typeQualTHR ignores the override and stays 0.16 for type 2.
  const std::vector<Case> cases = {
      {0, -1, -1, 0.45, 0.05, 0.45}, {1, -1, -1, 0.32, 0.06, 0.32}, {2, -1, -1, 0.16, 0.08, 0.16},
      {3, -1, -1, 0.45, 0.05, 0.45}, {4, -1, -1, 0.55, 0.05, 0.55}, {5, -1, -1, 0.60, 0.05, 0.60},
      {6, -1, -1, 0.25, 0.06, 0.25}, {7, -1, -1, 0.24, 0.05, 0.24}, {8, -1, -1, 0.22, 0.05, 0.22},
      {2, -1, 0.5, 0.5, 0.08, 0.16}, {0, 0.02, -1, 0.45, 0.02, 0.45}, {5, 0, 0, 0, 0, 0.60},
  };
  for (const Case& c : cases) {
    Options options = pictureOptions(640, 480);
    options.op_quality = c.type;
    options.toleranceOverride = c.toleranceOverride;
    options.targetOverride = c.targetOverride;
    Score score(options, header(640, 480), 20.0, 0.6);
    EXPECT_DOUBLE_EQ(score.qualTHR(), c.qualTHR) << "type " << c.type;
    EXPECT_DOUBLE_EQ(score.tolerance(), c.tolerance) << "type " << c.type;
    EXPECT_DOUBLE_EQ(score.typeQualTHR(), c.typeQualTHR) << "type " << c.type;
    EXPECT_DOUBLE_EQ(score.picture().context<Picture::Config>().qualTHR, c.qualTHR) << "type " << c.type;
  }
}

struct TileCase {
  std::string name;
  std::function<int(int x, int y)> source;
  std::function<int(int x, int y, int source)> requantise;
  int synthetic = 0;              // every tile scored as synthetic
  double gradient = kUnchecked;   // a gradient value given to the tile
  double score = kUnchecked;
  double blockiness = kUnchecked;
  double psnr = kUnchecked;
  double texture = kUnchecked;
};

void expectIfGiven(const char* what, double actual, double expected) {
  if (!std::isnan(expected)) {
    EXPECT_NEAR(actual, expected, 1e-9) << what;
  }
}

int flat(int, int) { return 100; }
int checkerboard(int x, int y) { return (x + y) % 2 ? 110 : 90; }
// Source minus requantised error of the worst 16 x 16 sub-block: 1678 in all,
// a PSNR of 39.9993 dB.
int worstSubBlockError(int x, int y) {
  // Two errors of 2, 177 of 3 and 77 of 1 give squares of 8 + 1593 + 77 = 1678, a mean of 6.55
  // over 256 samples.
  const int k = y * 16 + x;
  return k < 2 ? 2 : k < 179 ? 3 : 1;
}

TEST(AlgoTileCalculator, ScoresCandidateTiles) {
  // The PSNR term is decibels over 50, with a peak of 256 and a cap of 1; an error of 1 everywhere
  // gives 48.16 dB, or 0.963.
  const double uniformP = 20 * std::log10(256.0) / 50;
  // Where a score is given, it equals the PSNR term to the power 1.5 times the square root of the
  // texture term, so flattened texture scores 0. Over the whole tile the worst sub-block is
  // diluted: (1678 + 3840) / 4096 = 1.347 gives 46.87 dB, or 0.937. Scored as synthetic, its own
  // 40.00 dB counts, or 0.800.
  const std::vector<TileCase> cases = {
      {"identical", checkerboard, [](int, int, int s) { return s; }, 0, kUnchecked, 1.0, 1.0, 1.0, 1.0},
      {"uniform error 1 on flat", flat, [](int, int, int s) { return s - 1; }, 0, kUnchecked,
       std::pow(uniformP, 1.5), 1.0, uniformP, 1.0},
      {"uniform error 1 on texture", checkerboard, [](int, int, int s) { return s - 1; }, 0, kUnchecked,
       std::pow(uniformP, 1.5), 1.0, uniformP, 1.0},
      {"texture flattened", checkerboard, [](int, int, int) { return 100; }, 0, kUnchecked, 0.0, 1.0,
       0.5632959861247399, 0.0},
      // PSNR 84 dB caps the term; the one changed 4x4 block lost its flatness.
      {"one sample off", flat, [](int x, int y, int s) { return x == 10 && y == 10 ? s - 1 : s; }, 0, kUnchecked,
       std::sqrt(255.0 / 256), 1.0, 1.0, 255.0 / 256},
      {"worst sub-block, whole tile", flat,
       [](int x, int y, int s) { return s - (x < 16 && y < 16 ? worstSubBlockError(x, y) : 1); }, 0, kUnchecked,
       kUnchecked, kUnchecked, 0.9374116364896614, kUnchecked},
      {"worst sub-block, synthetic", flat,
       [](int x, int y, int s) { return s - (x < 16 && y < 16 ? worstSubBlockError(x, y) : 1); }, 1, kUnchecked,
       kUnchecked, kUnchecked, 0.7999855878885733, kUnchecked},
      {"two bad sub-blocks, synthetic", flat,
       [](int x, int y, int s) {
         // The last sub-block reaches 42.14 dB, or 0.843. The expected 0.811 lies a quarter of the
         // way from the worst one's 0.800 towards it.
         return s - (x < 16 && y < 16 ? worstSubBlockError(x, y) : x >= 48 && y >= 48 ? 2 : 1);
       },
       1, kUnchecked, kUnchecked, kUnchecked, 0.810710187881217, kUnchecked},
  };
  // Error jumping by 3 across every horizontal block border, rising by 1
  // within blocks: a border counts when 2 m < 3.
  const auto borderJumps = [](int, int y, int s) { return s - (y - 4 * (y / 8)); };
  // Row 7 has error 7 and row 8 has error 4, a jump of 3 against steps of 1 inside the block. The
  // jumps cost nothing without a gradient or with one of 0; a gradient of 0.5 brings the term to
  // 0.5.
  const std::vector<TileCase> blockiness = {
      {"border jumps, no gradient", flat, borderJumps, 0, kUnchecked, kUnchecked, 1.0},
      {"border jumps, gradient 0", flat, borderJumps, 0, 0.0, kUnchecked, 1.0},
      {"border jumps, gradient 0.5", flat, borderJumps, 0, 0.5, kUnchecked, 0.5},
  };
  std::vector<TileCase> all = cases;
  all.insert(all.end(), blockiness.begin(), blockiness.end());

  for (const TileCase& c : all) {
    SCOPED_TRACE(c.name);
    Plane luma(320, 256);  // 64-pixel tiles
    luma.fill(c.source);
    Options options = pictureOptions(320, 256);
    options.lmc = 1;
    options.stp = c.synthetic;
    Score score(options, header(320, 256), 20.0, 0.6);
    ASSERT_EQ(score.processPicture(luma.data(), nullptr, nullptr), 0);
    Tile& tile = *score.picture().tiles().list()[0];
    // The cases place errors by coordinates up to 63 and count on 4096 samples, so another tile
    // size would upset the expected values.
    ASSERT_EQ(tile.width(), 64);
    if (!std::isnan(c.gradient)) tile.context<Gradient::Context>().value = c.gradient;

    TileCalculator calculator(64, 64);
    const std::vector<std::uint8_t> requantised = requantisedTile(tile, c.requantise);
    const double value = calculator.calc(tile, requantised.data());
    expectIfGiven("score", value, c.score);
    expectIfGiven("blockiness", calculator.terms().blockiness, c.blockiness);
    expectIfGiven("psnr", calculator.terms().psnr, c.psnr);
    expectIfGiven("texture", calculator.terms().texture, c.texture);
  }
}

TEST(AlgoTileCalculator, OnSmoothPicturesJudgesTheErrorAroundEdges) {
  struct Case {
    std::string name;
    int smoothnessPass;
    int firstColumn;  // of the band of error 10, eight or nine columns wide
    int lastColumn;
    double psnr;
  };
  // The step at picture column 96 is column 32 of this tile. With the edge map, errors in columns
  // 0 to 7 go unseen, while columns 28 to 36 show the full error of 10: 28.16 dB, or 0.563.
  // Without the map the first band is an eighth of the tile, a mean square of 12.5: 37.20 dB, or
  // 0.744.
  const std::vector<Case> cases = {
      {"error away from the edge", 1, 0, 7, 1.0},
      {"error on the edge", 1, 28, 36, 0.5632959861247399},
      {"no edge map: the whole tile", 0, 0, 7, 0.7439139835231287},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Plane luma(320, 256);  // 64-pixel tiles, four to a column
    luma.fill([](int x, int) { return x < 96 ? 60 : 200; });  // a step inside the second tile column
    Options options = pictureOptions(320, 256);
    options.lmc = 1;
    options.smoothnessPass = c.smoothnessPass;
    Score score(options, header(320, 256), 20.0, 0.6);
    ASSERT_EQ(score.processPicture(luma.data(), nullptr, nullptr), 0);
    // The list runs down four tiles first, so entry 4 is the top of the second column.
    const Tile& tile = *score.picture().tiles().list()[4];
    ASSERT_EQ(tile.x(), 64);
    const std::vector<std::uint8_t> requantised = requantisedTile(
        tile, [&c](int x, int, int s) { return x >= c.firstColumn && x <= c.lastColumn ? s - 10 : s; });
    TileCalculator calculator(64, 64);
    calculator.calc(tile, requantised.data());
    EXPECT_NEAR(calculator.terms().psnr, c.psnr, 1e-9);
  }
}

// Every tile of a measured picture: an unchanged tile scores 1, a tile one
// level darker scores less.
void expectTilesScore(Score& score) {
  const auto& tiles = score.picture().tiles().list();
  // Keeps an empty list from passing unnoticed; it leaves only this helper, not the calling test.
  ASSERT_FALSE(tiles.empty());
  TileCalculator calculator(static_cast<int>(score.picture().tiles().tileSize()),
                            static_cast<int>(score.picture().tiles().tileSize()));
  for (const auto& tile : tiles) {
    const auto& synthetic = tile->context<SyntheticClassifier::Context>();
    EXPECT_GE(synthetic.target, score.qualTHR());
    EXPECT_LE(synthetic.target, 0.9);
    const std::vector<std::uint8_t> same = requantisedTile(*tile, [](int, int, int s) { return s; });
    EXPECT_EQ(calculator.calc(*tile, same.data()), 1.0);
    // Flips the lowest bit, so 40 becomes 41 and 41 becomes 40: each sample is off by one and
    // stays within 0 to 255.
    const std::vector<std::uint8_t> darker = requantisedTile(*tile, [](int, int, int s) { return s ^ 1; });
    const double value = calculator.calc(*tile, darker.data());
    EXPECT_GT(value, 0.0);
    EXPECT_LT(value, 1.0);
  }
}

Options everyMeasure(int width, int height) {
  Options options = pictureOptions(width, height);
  options.ats = 1;
  options.lmc = 2;
  options.stc = 2;
  options.stp = 2;
  options.smoothnessPass = 1;
  options.gradientPass = 1;
  return options;
}

// A smooth picture, so that the edge map and the gradient test run too.
int softRamp(int x, int y) { return 40 + (x / 40) * 3 + (y > 300 && x > 500 ? 100 : 0); }

TEST(AlgoScore, MeasuresAGreyPictureEndToEnd) {
  Plane luma(1001, 667);
  // The ramp gains 3 levels every 40 columns, and the corner that is 100 brighter supplies a real
  // edge. The highest value is 40 + 75 + 100 = 215, so nothing leaves the 8-bit range.
  luma.fill(softRamp);
  Score score(everyMeasure(1001, 667), header(1001, 667), 20.0, 0.6);
  ASSERT_EQ(score.processPicture(luma.data(), nullptr, nullptr), 0);
  EXPECT_EQ(score.satM(), 0);
  EXPECT_GT(score.picture().context<Smoothness::Context>().smoothness, 0.6);
  EXPECT_NE(score.picture().context<Edge::Context>().map, nullptr);
  expectTilesScore(score);
}

TEST(AlgoScore, MeasuresAnOddSizedColourPicture) {
  Plane luma(1001, 667);
  luma.fill(softRamp);
  Plane cb(501, 334, 85);
  Plane cr(501, 334, 255);
  // Luma 76 with Cb 85 and Cr 255 is almost pure red. Chroma sample x belongs to luma column 2 *
  // x, and 2 * 500 = 1000 is the last column.
  for (int x = 0; x < 501; ++x) luma.at(2 * x, 0) = 76;
  Score score(everyMeasure(1001, 667), header(1001, 667, 501, 334), 20.0, 0.6);
  ASSERT_EQ(score.processPicture(luma.data(), cb.data(), cr.data()), 0);
  EXPECT_GT(score.satM(), 0.9);
  expectTilesScore(score);

  // With luma only (lmc 1) the saturation is not measured.
  Options lumaOnly = everyMeasure(1001, 667);
  lumaOnly.lmc = 1;
  Score withoutChroma(lumaOnly, header(1001, 667, 501, 334), 20.0, 0.6);
  // The header still lists chroma planes, but with lmc 1 they may be null.
  ASSERT_EQ(withoutChroma.processPicture(luma.data(), nullptr, nullptr), 0);
  EXPECT_EQ(withoutChroma.satM(), 0);
}

TEST(AlgoScore, MeasuresOnlyTheLumaPlaneThatExists) {
  // A luma component sampled at half the image size.
  Plane luma(501, 334);
  luma.fill(softRamp);
  qz::dcthdr hdr = header(1001, 667, 1001, 667);
  // Only the luma component shrinks; tiles laid out by the image size would read past the end of
  // its 501 x 334 samples.
  hdr.comp[0] = {501, 334};
  Plane cb(1001, 667, 85);
  Plane cr(1001, 667, 255);
  Score score(everyMeasure(1001, 667), hdr, 20.0, 0.6);
  ASSERT_EQ(score.processPicture(luma.data(), cb.data(), cr.data()), 0);
  expectTilesScore(score);
}

TEST(AlgoScore, ANullLumaPlaneFails) {
  Score score(everyMeasure(640, 480), header(640, 480), 20.0, 0.6);
  EXPECT_EQ(score.processPicture(nullptr, nullptr, nullptr), 1);
}

// The edge detector works in the map's own buffer and a few rows of its
// own; when those cannot be had, the edge step reports running out of memory.
TEST(AlgoScore, RunningOutOfMemoryInTheEdgeMapIsOutOfMemory) {
  Plane luma(640, 480);
  luma.fill(softRamp);
  Score score(everyMeasure(640, 480), header(640, 480), 20.0, 0.6);
  // A full run comes first so that the picture already holds what the edge step works from.
  ASSERT_EQ(score.processPicture(luma.data(), nullptr, nullptr), 0);
  ASSERT_NE(score.picture().context<Edge::Context>().map, nullptr);
  // Set up last, so that none of the allocations above is the one to fail.
  const qz::testing::FailingAllocation noMemory(1);
  EXPECT_THROW(Edge().calc(score.picture()), std::bad_alloc);
}

}  // namespace
}  // namespace Algo
