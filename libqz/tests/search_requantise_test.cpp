// Decoding planes, rebuilding tiles for a candidate table, and the final
// per-block requantisation, on coefficients set by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "libqz/algo/mqf_logic.h"
#include "libqz/search/coefficient_store.h"
#include "libqz/search/laq_requantiser.h"
#include "libqz/search/plane_decoder.h"
#include "libqz/search/tile_requantiser.h"
#include "libqz/tests/search_dct_image.h"

namespace qz::search_test {
namespace {

using search::BlockRange;
using search::CoefficientStore;

// The store is given pointers into image, so image has to outlive it and its vectors must not be
// resized meanwhile.
CoefficientStore store_of(DctImage& image) {
  return CoefficientStore({image.records(), &image.hdr, image.numTables, nullptr, nullptr, true});
}

// Luma coefficients with some texture and some far outside a real JPEG's
// range.
DctImage busy_luma(int width, int height) {
  DctImage image = blank_dct_image(width, height, 1, 1, 1, 3);
  // Steps run from 1 to 9 and repeat, replacing the uniform 3, so that mixing up two positions
  // changes the result.
  for (int k = 0; k < 64; ++k) image.tables[0][k] = 1 + k % 9;
  std::uint32_t seed = 1;
  for (std::int16_t& v : image.coefs[0]) {
    // A fixed seed and wrapping unsigned arithmetic give the same coefficients on each run.
    seed = seed * 1103515245u + 12345u;
    const int r = static_cast<int>((seed >> 16) & 0x7fff);
    // Multiples of 97 become extremes, 97 giving 32767 and 194 giving -32768. Other values land
    // between -10 and 10: 25 gives 25 % 21 - 10 = -6.
    v = static_cast<std::int16_t>(r % 97 == 0 ? (r % 2 ? 32767 : -32768) : r % 21 - 10);
  }
  return image;
}

TEST(SearchRequantise, TheSourceTableRebuildsEveryTileExactlyAsDecoded) {
  DctImage image = busy_luma(77, 45);
  const CoefficientStore store = store_of(image);
  std::vector<std::uint8_t> plane(77 * 45);
  // With no kept pixels passed, the plane is computed from the coefficients and serves as the
  // reference for the tiles.
  search::decodeComponent(store, 0, image.tables[0], plane.data(), nullptr);

  struct Case {
    std::string name;
    int x, y, width, height;
  };
  // 77 x 45 leaves a last block column 5 pixels wide and a last block row 5 pixels high; the 5 x 5
  // case is the corner where both meet.
  const std::vector<Case> cases = {
      {"whole picture", 0, 0, 77, 45}, {"inner region", 16, 8, 32, 24}, {"right edge", 64, 0, 13, 40},
      {"bottom right", 72, 40, 5, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts at 7 so that a pixel left unwritten does not pass for a black one.
    std::vector<std::uint8_t> tile(static_cast<std::size_t>(c.width) * c.height, 7);
    // Both ends are inclusive: the right edge case, x 64 and width 13, covers block columns 8 to
    // 76 / 8 = 9. Tile origins have to be multiples of 8 to line up with the blocks.
    const BlockRange range{c.y / 8, (c.y + c.height - 1) / 8, c.x / 8, (c.x + c.width - 1) / 8};
    search::requantiseTile(store, image.tables[0], image.tables[0], range, c.width, c.height, tile.data());
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x)
        ASSERT_EQ(tile[static_cast<std::size_t>(y) * c.width + x], plane[static_cast<std::size_t>(c.y + y) * 77 + c.x + x])
            << x << "," << y;
  }
}

TEST(SearchRequantise, ACandidateTableChangesTheTileButNotTheCoefficients) {
  DctImage image = busy_luma(32, 32);
  const std::vector<std::int16_t> before = image.coefs[0];
  const CoefficientStore store = store_of(image);
  std::vector<std::uint8_t> plane(32 * 32), tile(32 * 32);
  search::decodeComponent(store, 0, image.tables[0], plane.data(), nullptr);
  int coarse[64];
  // Far coarser than the source steps of 1 to 9, so the rebuilt pixels have to differ.
  for (int& step : coarse) step = 40;
  search::requantiseTile(store, image.tables[0], coarse, {0, 3, 0, 3}, 32, 32, tile.data());
  EXPECT_NE(tile, plane);
  EXPECT_EQ(image.coefs[0], before);
}

TEST(SearchRequantise, KeptDecoderPixelsAreCopiedAndTheDequantisedCopyFilled) {
  DctImage image = blank_dct_image(20, 12, 1, 1, 1, 4);
  // 20 x 12 pixels make 3 x 2 blocks, so this is the last one. With step 4 its -5 dequantises to
  // the -20 expected below, at index (1 * 3 + 2) * 64 + 3 = 323.
  image.block(0, 1, 2)[3] = -5;
  const CoefficientStore store = store_of(image);
  std::vector<std::uint8_t> kept(20 * 12);
  // The 240 pixels get the distinct values 0 to 239, so a shifted copy cannot match.
  for (std::size_t i = 0; i < kept.size(); ++i) kept[i] = static_cast<std::uint8_t>(i);
  std::vector<std::uint8_t> plane(20 * 12);
  EXPECT_EQ(search::decodeComponent(store, 0, image.tables[0], plane.data(), kept.data()), 20);
  EXPECT_EQ(plane, kept);
  EXPECT_EQ(image.dequantized[0][(1 * 3 + 2) * 64 + 3], -20);
  // The plane may be null too; the returned width is the same.
  EXPECT_EQ(search::decodeComponent(store, 0, image.tables[0], nullptr, nullptr), 20);
}

TEST(SearchRequantise, LocalQuantisationDropsWhatTheBlocksOwnTableRoundsToZero) {
  // Two luma blocks side by side, each its own 8-pixel tile: the left one at
  // the global MQF 60 (table of 10s), the right one at 40 (table of 20s).
  DctImage image = blank_dct_image(16, 8, 1);
  Algo::MqfLogic search(0, false, -1, 1, 0, -1, 1, 15);
  ASSERT_TRUE(search.init(16, 8, 2, 1));
  // The order follows the data: tile values are set, copied to the smoothed set, spread over the
  // blocks, and only then are tables made for them.
  search.setTileMqf(0, 0, 60);
  search.setTileMqf(0, 1, 40);
  search.copySmoothedTiles();
  search.smoothedToBlocks(2, 1, 8);
  search.fillMatrixCache([](double mqf, Algo::MqfLogic::QuantTable& table) { table.fill(mqf == 40 ? 20 : 10); });
  int newTable[64];
  std::fill(std::begin(newTable), std::end(newTable), 10);

  struct Case {
    std::int16_t coefficient;
    std::int16_t global;  // left block: round(c / 10)
    std::int16_t local;   // right block: 0 where round(c / 20) is 0
  };
  // The local table decides only between keeping and dropping. 9 is dropped on the right because 9
  // / 20 rounds to 0, while 25 is kept and still becomes 3, its value with the global step 10, not
  // 1. Halves round away from zero, so 5 gives 1 on the left.
  const std::vector<Case> cases = {
      {9, 1, 0}, {11, 1, 1}, {-9, -1, 0}, {25, 3, 3}, {5, 1, 0}, {-10, -1, -1}, {10, 1, 1}, {0, 0, 0}, {32767, 3277, 3277},
  };
  // The source table is all ones, so a stored coefficient equals its dequantised value.
  for (std::size_t k = 0; k < cases.size(); ++k) {
    image.block(0, 0, 0)[k] = cases[k].coefficient;
    image.block(0, 0, 1)[k] = cases[k].coefficient;
  }
  const CoefficientStore store = store_of(image);
  const search::LocalTables local{&search, 60};
  search::requantiseComponent(store, 0, image.tables[0], newTable, &local);
  for (std::size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(cases[k].coefficient);
    EXPECT_EQ(image.block(0, 0, 0)[k], cases[k].global);
    EXPECT_EQ(image.block(0, 0, 1)[k], cases[k].local);
  }

  // Without the local tables every block gets the new table alone.
  for (std::size_t k = 0; k < cases.size(); ++k) image.block(0, 0, 1)[k] = cases[k].coefficient;
  // The right block was refilled first because requantiseComponent() works in place. Now 9 gives 1
  // there as well.
  search::requantiseComponent(store, 0, image.tables[0], newTable, nullptr);
  for (std::size_t k = 0; k < cases.size(); ++k) EXPECT_EQ(image.block(0, 0, 1)[k], cases[k].global);
}

}  // namespace
}  // namespace qz::search_test
