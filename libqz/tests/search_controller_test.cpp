// The controller on pictures made for the purpose: its entry points and
// their errors, the highly-compressed refusal, the tile map, and both
// coefficient stores.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "libqz/search/controller.h"
#include "libqz/search/controller_api.h"
#include "libqz/tests/search_dct_image.h"
#include "libqz/tests/jpeg_test_codec.h"
#include "libqz/tests/failing_allocations.h"
#include "libqz/tests/search_jpeg_harness.h"

namespace qz::search_test {
namespace {

using search::Controller;
using search::SearchSettings;

// Negative, so it can't be mistaken for a quantiser step. An entry that still holds it was not
// written by the call.
constexpr int kSentinel = -77;

// What one call of ctrl_transcode left behind.
struct Outcome {
  int allocError = 0;
  // Neither 0 nor -1, the two results the tests expect from a call, so a transcode that never ran
  // can be told from one that failed.
  int rc = -99;
  int error = 0;
  int copySource = 0;
  int skip = 0;
  double maxMqf = -1;
  // Has no initialiser: whoever runs the transcode fills it with kSentinel first, or untouched()
  // would read indeterminate values.
  int newTables[4][64];
};

// The DCT-file store: ctrl_alloc over the image's records, one transcode.
Outcome transcode_records(DctImage& image, const Tuning& tuning, int isIQ = 0) {
  // If ctrl_alloc returns null, only allocError tells anything and rc stays -99. Otherwise the
  // search runs on the image's own records, so the caller's coefficients may be requantised in
  // place when this returns.
  Outcome o;
  for (auto& table : o.newTables) std::fill(std::begin(table), std::end(table), kSentinel);
  dctcomp* comps = image.records();
  ctrl_handle* c =
      ctrl_alloc(comps, &image.hdr, image.numTables, image.tables, nullptr, nullptr, nullptr, 1, isIQ, o.allocError);
  if (!c) return o;
  o.rc = call_transcode(c, image.hdr, comps[0], tuning, o.error, o.maxMqf, o.newTables, o.copySource, o.skip);
  EXPECT_EQ(ctrl_free(c), 0);
  return o;
}

// Looks at all four tables, so a refused call may not write even to the slots the picture doesn't
// use.
bool untouched(const int tables[4][64]) {
  for (int t = 0; t < 4; ++t)
    for (int k = 0; k < 64; ++k)
      if (tables[t][k] != kSentinel) return false;
  return true;
}

// The result points into the image, which must therefore outlive any Controller built on it.
search::CoefficientSource records_of(DctImage& image) {
  return {image.records(), &image.hdr, image.numTables, nullptr, nullptr, true};
}

// Does for a directly built Controller what the entry point gets from its arguments: picture size
// from the header, block counts from component 0, the rest from the tuning. The tuning's noHcCheck
// and resizeAsked are not carried over.
SearchSettings settings_of(const DctImage& image, const Tuning& t) {
  SearchSettings s;
  s.width = image.hdr.image_width;
  s.height = image.hdr.image_height;
  s.YII = t.YII;
  s.checkHc = t.checkHc;
  s.sweepMqf = t.sweepMqf;
  s.laq = t.laq;
  s.op_smooth_mqf = t.op_smooth_mqf;
  s.laqspl = t.laqspl;
  s.secant = t.secant;
  s.neighbourStep = t.neighbourStep;
  s.maxIterations = t.maxIterations;
  s.widthInBlocks = image.comps[0].width_in_blocks;
  s.heightInBlocks = image.comps[0].height_in_blocks;
  s.ats = t.ats;
  s.stc = t.stc;
  s.stp = t.stp;
  s.nqm = t.nqm;
  s.lmc = t.lmc;
  s.smoothnessPass = t.smoothnessPass;
  s.gradientPass = t.gradientPass;
  return s;
}

DctImage textured_image(int width, int height, int components = 3, int quality = 95) {
  Synthetic recipe;
  recipe.width = width;
  recipe.height = height;
  recipe.components = components;
  recipe.quality = quality;
  recipe.sample = textured;
  return read_dct_image(encode(recipe));
}

TEST(SearchController, HighlyCompressedSourcesAreHandedBack) {
  struct Case {
    std::string name;
    int lumaStep;
    int chromaStep;
    int resizeAsked;
    int isIQ;
    int noHcCheck;
    int rc;
    int error;
    int copySource;
    int skip;
  };
  // The first three rows pin the limits: luma step 7 is refused whatever the chroma, while luma 6
  // is refused with chroma steps of 11 but searched with 2. For a resized source the refusal sets
  // skip instead of copySource.
  const std::vector<Case> cases = {
      {"luma step 7", 7, 2, 0, 0, 0, -1, search::kErrorHighlyCompressed, 1, 0},
      {"luma 6, chroma 11 and 11", 6, 11, 0, 0, 0, -1, search::kErrorHighlyCompressed, 1, 0},
      {"luma 6, chroma 2", 6, 2, 0, 0, 0, 0, 0, 0, 0},
      {"resized dequantised source", 7, 2, 1, 1, 0, -1, search::kErrorHighlyCompressed, 0, 1},
      {"check switched off", 7, 11, 0, 0, 1, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DctImage image = blank_dct_image(64, 64, 3, 2, 2);
    // A dequantised source has the steps already multiplied into its coefficients, so its tables
    // hold 1 and the step is written as the coefficient value. Either way the product is the same,
    // such as 1 * 7 or 7 * 1.
    for (int k = 0; k < 64; ++k) {
      image.tables[0][k] = c.isIQ ? 1 : c.lumaStep;
      image.tables[1][k] = c.isIQ ? 1 : c.chromaStep;
    }
    // One non-zero coefficient per plane: its step is the plane's smallest.
    image.block(0, 1, 1)[1] = static_cast<std::int16_t>(c.isIQ ? -c.lumaStep : -1);
    image.block(1, 0, 0)[8] = static_cast<std::int16_t>(c.isIQ ? c.chromaStep : 1);
    image.block(2, 0, 0)[0] = static_cast<std::int16_t>(c.isIQ ? c.chromaStep : 1);
    Tuning tuning;
    tuning.noHcCheck = c.noHcCheck;
    tuning.resizeAsked = c.resizeAsked;
    const Outcome o = transcode_records(image, tuning, c.isIQ);
    EXPECT_EQ(o.allocError, 0);
    EXPECT_EQ(o.rc, c.rc);
    EXPECT_EQ(o.error, c.error);
    EXPECT_EQ(o.copySource, c.copySource);
    EXPECT_EQ(o.skip, c.skip);
    if (c.rc != 0) {
      EXPECT_TRUE(untouched(o.newTables));
    }
    // The luma plane is 8 blocks wide, so block row 1, column 1 starts at 9 * 64 = 576, and index
    // 577 is the coefficient set above.
    if (c.isIQ) {
      // The dequantised copy is ready for the requantisation that follows a
      // skipped search.
      EXPECT_EQ(image.dequantized[0][(1 * image.comps[0].width_in_blocks + 1) * 64 + 1], -c.lumaStep);
    }
  }
}

TEST(SearchController, MinIQSymbolIsTheSmallestNonZeroDequantisedMagnitude) {
  DctImage image = blank_dct_image(48, 40, 3, 2, 1, 3);
  for (int k = 0; k < 64; ++k) image.tables[1][k] = 5;
  // A smaller step at a position where every luma coefficient is zero. It must not lower the
  // result, which comes from the values present and not from the table.
  image.tables[0][9] = 2;
  image.block(0, 2, 3)[0] = -2;   // -6: the only non-zero luma value
  image.block(1, 1, 0)[9] = 7;    // 35
  image.block(1, 4, 2)[63] = -3;  // -15
  Controller controller(records_of(image), image.tables, nullptr, 0);
  Tuning tuning;
  tuning.lmc = 1;
  controller.set(settings_of(image, tuning));
  // The minimums are gathered while the planes are built, so this call has to come before
  // minIQSymbol is read.
  controller.idctPlanes(false);
  EXPECT_EQ(controller.minIQSymbol()[0], 6);
  EXPECT_EQ(controller.minIQSymbol()[1], 15);
  // 0 stands for a plane without any non-zero coefficient.
  EXPECT_EQ(controller.minIQSymbol()[2], 0);
  // Luma only while searching with lmc 1; every plane when asked for them.
  EXPECT_EQ(controller.plane(0).size(), 48u * 40u + 512u);
  EXPECT_TRUE(controller.plane(1).empty());
  EXPECT_TRUE(controller.plane(2).empty());
  unsigned char* planes[3];
  int sizes[3];
  // Delivers the chroma planes that the luma-only pass left empty. Their size follows the 2x1
  // sampling: half the width, full height, or 960 samples each.
  ASSERT_EQ(controller.getOriginalYuv(planes, sizes), 0);
  EXPECT_EQ(sizes[0], 48 * 40);
  EXPECT_EQ(sizes[1], 24 * 40);
  EXPECT_EQ(sizes[2], 24 * 40);
  EXPECT_NE(planes[2], nullptr);
  // Building the planes again must leave the minimum as it was.
  EXPECT_EQ(controller.minIQSymbol()[1], 15);
}

TEST(SearchController, OriginalPlanesMatchLibjpegsDecode) {
  for (int components : {1, 3}) {
    SCOPED_TRACE(components);
    Synthetic recipe;
    // Neither side is a multiple of 8, so the blocks cover 80 x 48. The planes must still come
    // back as 77 x 45, without the block padding.
    recipe.width = 77;
    recipe.height = 45;
    recipe.components = components;
    // With no subsampling libjpeg has no chroma to enlarge, so its decoded samples can be compared
    // one to one with the core's planes.
    recipe.h_samp0 = 1;
    recipe.v_samp0 = 1;
    recipe.sample = textured;
    const std::vector<unsigned char> jpeg = encode(recipe);
    DctImage image = read_dct_image(jpeg);
    const test::Decoded decoded = test::decode(jpeg);
    ASSERT_TRUE(decoded.ok);
    int error = 0;
    ctrl_handle* c = ctrl_alloc(image.records(), &image.hdr, image.numTables, image.tables, nullptr, nullptr,
                                nullptr, 1, 0, error);
    ASSERT_NE(c, nullptr);
    unsigned char* planes[3];
    int sizes[3];
    ASSERT_EQ(ctrl_get_original_yuv(c, planes, sizes, error), 0);
    for (int p = 0; p < 3; ++p) {
      EXPECT_EQ(sizes[p], p < components ? 77 * 45 : 0);
      if (p >= components) {
        EXPECT_EQ(planes[p], nullptr);
        continue;
      }
      // The core's inverse DCT is not libjpeg's, but near it.
      int worst = 0;
      for (int i = 0; i < 77 * 45; ++i)
        worst = std::max(worst, std::abs(planes[p][i] - decoded.pixels[static_cast<std::size_t>(i) * components + p]));
      EXPECT_LE(worst, 2) << "plane " << p;
    }
    ctrl_free(c);
  }
}

TEST(SearchController, SweepEvaluatesEveryTileOnceAtItsMqf) {
  DctImage image = textured_image(160, 120);
  Controller controller(records_of(image), image.tables, nullptr, 0);
  Tuning tuning;
  // A non-zero sweep value fixes the MQF, so the expected result is known exactly for each tile.
  tuning.sweepMqf = 60;
  controller.set(settings_of(image, tuning));
  int copySource = 0, skip = 0;
  double maxMqf = 0;
  int newTables[4][64];
  ASSERT_EQ(controller.transcode(maxMqf, newTables, copySource, skip), 0);
  EXPECT_EQ(maxMqf, 60);
  for (double mqf : controller.search()->tiles()) EXPECT_EQ(mqf, 60);
  // Smoothing a map of equal values must give the same values back, without loss at the picture's
  // edges.
  for (double mqf : controller.search()->smoothedTiles()) EXPECT_EQ(mqf, 60);
}

TEST(SearchController, TileMapOfSmallPictures) {
  struct Case {
    std::string name;
    int width;
    int height;
    int tilesAcross;
    int tilesDown;
  };
  // 40 x 40: 32-pixel tiles, the 8 x 8 corner is too small to search and
  // takes its neighbour's MQF; 32 x 32: one tile.
  const std::vector<Case> cases = {{"corner tile", 40, 40, 2, 2}, {"single tile", 32, 32, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DctImage image = textured_image(c.width, c.height);
    Controller controller(records_of(image), image.tables, nullptr, 0);
    controller.set(settings_of(image, Tuning{}));
    int copySource = 0, skip = 0;
    double maxMqf = 0;
    int newTables[4][64];
    ASSERT_EQ(controller.transcode(maxMqf, newTables, copySource, skip), 0);
    const Algo::MqfLogic& search = *controller.search();
    // The tile count rounds up: 40 pixels need one full tile of 32 and one of 8.
    ASSERT_EQ(search.tilesAcross(), c.tilesAcross);
    ASSERT_EQ(search.tilesDown(), c.tilesDown);
    const std::vector<double>& tiles = search.tiles();
    // The reported maximum is taken over the tiles before smoothing.
    EXPECT_EQ(*std::max_element(tiles.begin(), tiles.end()), maxMqf);
    // Index 3 is the last tile of the 2 x 2 map, the 8 x 8 corner, and index 2 is the one before
    // it. A single tile has no neighbour, so smoothing must leave it unchanged.
    if (c.tilesAcross == 2) {
      EXPECT_EQ(tiles[3], tiles[2]);
    } else {
      EXPECT_EQ(search.smoothedTiles()[0], maxMqf);
    }
    for (double mqf : tiles) EXPECT_GE(mqf, 0);
  }
}

TEST(SearchController, BothStoresGiveTheSameResult) {
  Synthetic recipe;
  recipe.width = 150;
  recipe.height = 100;
  recipe.sample = textured;
  const std::vector<unsigned char> jpeg = encode(recipe);
  Tuning tuning;
  // The synthetic threshold depends on the picture size, which the DCT file
  // does not tell; per-tile synthetic mode is left out here.
  tuning.stp = 0;
  const Recompressed viaLibjpeg = recompress(jpeg, tuning);
  ASSERT_EQ(viaLibjpeg.rc, 0);

  DctImage image = read_dct_image(jpeg);
  const Outcome viaFile = transcode_records(image, tuning);
  ASSERT_EQ(viaFile.rc, 0);
  EXPECT_EQ(viaFile.maxMqf, viaLibjpeg.maxMqf);
  // Compares the first two tables only, 128 values. The file route starts all four with kSentinel,
  // so unused slots need not agree.
  EXPECT_EQ(std::memcmp(viaFile.newTables, viaLibjpeg.newTables, sizeof(int) * 64 * 2), 0);

  // transcode_records has requantised image.coefs in place, so they can be held against the
  // coefficients read back from the file the other route wrote.
  const DctImage written = read_dct_image(viaLibjpeg.jpeg);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(image.coefs[c], written.coefs[c]) << "component " << c;
}

TEST(SearchController, CraftedTablesAndExtremeCoefficientsStaySafe) {
  struct Case {
    std::string name;
    int zeroEvery;  // every n-th step 0
    int step;       // the others
    // The largest step allowed in the result: one byte for baseline tables, two bytes for 16-bit
    // ones.
    int maxStep;
  };
  const std::vector<Case> cases = {
      {"baseline tables with zero steps", 5, 255, 255},
      {"16-bit tables with zero steps", 7, 65535, 65535},
      {"all steps zero", 1, 0, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DctImage image = blank_dct_image(80, 72, 3, 2, 2);
    for (int t = 0; t < 2; ++t)
      for (int k = 0; k < 64; ++k) image.tables[t][k] = k % c.zeroEvery == 0 ? 0 : c.step;
    // The fixed seed gives the same coefficients on every run, so a failure can be repeated.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> extreme(0, 3);
    // The extremes of a 16-bit coefficient. With the largest step, -32768 * 65535 =
    // -2,147,450,880, which is just within a signed 32-bit integer.
    const std::int16_t values[4] = {32767, -32768, 1, 0};
    for (int comp = 0; comp < 3; ++comp)
      for (std::int16_t& v : image.coefs[comp]) v = values[extreme(random)];
    Tuning tuning;
    // Steps of 255 and 65535 lie far above the 7 that counts as highly compressed, so the check is
    // turned off to let the search run.
    tuning.checkHc = 0;
    const Outcome o = transcode_records(image, tuning);
    ASSERT_EQ(o.rc, 0);
    for (int t = 0; t < 2; ++t)
      for (int k = 0; k < 64; ++k) {
        // Source steps of 0 may not survive into the new tables, since a quantiser divides by its
        // step.
        EXPECT_GE(o.newTables[t][k], 1);
        EXPECT_LE(o.newTables[t][k], c.maxStep);
      }
  }
}

TEST(SearchController, EntryPointsRefuseWhatTheyCannotUse) {
  DctImage good = blank_dct_image(64, 64, 3, 2, 2);
  struct Case {
    std::string name;
    std::function<void(DctImage&)> damage;
  };
  // Each case damages one thing, often by the least amount: at 2x2 sampling a chroma plane is 4
  // blocks or 32 samples wide, so 33 is one too many, and 65536 is one above the largest 16-bit
  // step.
  const std::vector<Case> cases = {
      {"no table", [](DctImage& i) { i.numTables = 0; }},
      {"table slot beyond the tables", [](DctImage& i) { i.comps[2].quant_tbl_no = 2; }},
      {"plane wider than its blocks", [](DctImage& i) { i.hdr.comp[1].width = 33; }},
      {"no coefficients", [](DctImage& i) { i.coefs[1].clear(); }},
      {"negative step", [](DctImage& i) { i.tables[1][5] = -1; }},
      {"step above 16 bits", [](DctImage& i) { i.tables[0][0] = 65536; }},
      {"no components", [](DctImage& i) { i.hdr.num_components = 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case keeps one damage from carrying over into the next.
    DctImage image = good;
    c.damage(image);
    const Outcome o = transcode_records(image, Tuning{});
    EXPECT_EQ(o.allocError, search::kErrorOther);
  }
  int error = 0;
  EXPECT_EQ(ctrl_alloc(nullptr, nullptr, 1, good.tables, nullptr, nullptr, nullptr, 0, 0, error), nullptr);
  EXPECT_EQ(error, search::kErrorOther);

  double maxMqf = 0;
  int newTables[4][64];
  int copySource = 0, skip = 0;
  // A null handle gets -1 from all three entry points that take one, instead of being
  // dereferenced.
  EXPECT_EQ(call_transcode(nullptr, good.hdr, good.comps[0], Tuning{}, error, maxMqf, newTables, copySource, skip),
            -1);
  unsigned char* planes[3];
  int sizes[3];
  EXPECT_EQ(ctrl_get_original_yuv(nullptr, planes, sizes, error), -1);
  EXPECT_EQ(ctrl_free(nullptr), -1);
}

TEST(SearchController, ASecondSearchOverRequantisedCoefficientsIsRefused) {
  DctImage image = textured_image(64, 64);
  int error = 0;
  ctrl_handle* c = ctrl_alloc(image.records(), &image.hdr, image.numTables, image.tables, nullptr, nullptr, nullptr,
                              1, 0, error);
  ASSERT_NE(c, nullptr);
  double maxMqf = 0;
  int newTables[4][64];
  int copySource = 0, skip = 0;
  ASSERT_EQ(call_transcode(c, image.hdr, image.comps[0], Tuning{}, error, maxMqf, newTables, copySource, skip), 0);
  // The first search has replaced the source coefficients with requantised ones, so a second would
  // start from changed data. The handle serves one successful transcode and is then only good for
  // ctrl_free.
  EXPECT_EQ(call_transcode(c, image.hdr, image.comps[0], Tuning{}, error, maxMqf, newTables, copySource, skip), -1);
  EXPECT_EQ(error, search::kErrorOther);
  ctrl_free(c);
}

// Every allocation of the search in turn is made to fail: each failure is
// error 2 with the tables left alone, and the search succeeds once no
// allocation is left to fail. A smooth, bright picture makes the score build
// every measure, the edge map too.
TEST(SearchController, RunningOutOfMemoryAnywhereInTheSearchIsErrorTwo) {
  Synthetic recipe;
  recipe.width = 256;
  recipe.height = 256;
  recipe.components = 1;
  // Runs from 90 at the top left to 90 + 510 / 16 = 121 at the bottom right.
  recipe.sample = [](int, int x, int y) { return 90 + (x + y) / 16; };
  const std::vector<unsigned char> jpeg = encode(recipe);
  Tuning tuning;
  tuning.checkHc = 0;
  // The loop has no upper bound. It ends in the first round where the search makes fewer than nth
  // allocations, so that none fails.
  for (std::size_t nth = 1;; ++nth) {
    // Read anew each round, because a search may change the coefficients and each round must start
    // from the same picture.
    DctImage image = read_dct_image(jpeg);
    dctcomp* comps = image.records();
    Outcome o;
    for (auto& table : o.newTables) std::fill(std::begin(table), std::end(table), kSentinel);
    ctrl_handle* c =
        ctrl_alloc(comps, &image.hdr, image.numTables, image.tables, nullptr, nullptr, nullptr, 1, 0, o.allocError);
    // The handle is allocated before the failure is armed, so the count starts with the search's
    // own first allocation.
    ASSERT_NE(c, nullptr);
    bool fired = false;
    {
      // Lives only in this block, so that ctrl_free and the messages of the test framework can
      // allocate normally. The flag is read before it ends.
      const qz::testing::FailingAllocation noMemory(nth);
      o.rc = call_transcode(c, image.hdr, comps[0], tuning, o.error, o.maxMqf, o.newTables, o.copySource, o.skip);
      fired = noMemory.fired();
    }
    // A handle whose search ran out of memory must still be released normally.
    EXPECT_EQ(ctrl_free(c), 0);
    if (!fired) {
      EXPECT_EQ(o.rc, 0) << "with no allocation failing";
      // Guards the test itself: if the failures never took effect, the loop would end at nth = 1
      // and pass without having tested anything.
      EXPECT_GT(nth, 10u) << "the search allocates more than that";
      break;
    }
    EXPECT_EQ(o.rc, -1) << "allocation " << nth;
    EXPECT_EQ(o.error, search::kErrorNoMemory) << "allocation " << nth;
    EXPECT_TRUE(untouched(o.newTables)) << "allocation " << nth;
  }
}

}  // namespace
}  // namespace qz::search_test
