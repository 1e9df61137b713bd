/*
 * Checks how a picture is cut into tiles and how measured values are kept with it. The Picture
 * constructor works out the grid and its Config from the options, the target and an optional luma
 * plane size, so no pixels are needed here. When no tile results, it fills the slots that the
 * options point to and throws. Contexts are typed records made on first request and held
 * separately by the picture and by each tile.
 */
#include <gtest/gtest.h>

#include <string>

#include "libqz/algo/picture.h"
#include "libqz/algo/saturation.h"
#include "libqz/algo/synthetic_classifier.h"
#include "libqz/tests/algo_test_support.h"

namespace Algo {
namespace {

using testing::pictureOptions;

// across and down count the places in the grid, tiles the entries in the list, which are fewer
// when an edge tile is dropped. The widths and heights are those of the measured region, which can
// be smaller than the tile.
struct GridCase {
  std::string name;
  int width;
  int height;
  int ats;
  int dsq;
  long tileSize;
  int across;
  int down;
  std::size_t tiles;
  int lastColumnX;
  int lastColumnWidth;
  int lastRowY;
  int lastRowHeight;
  int op_stp;  // with stp 2 asked
  int STPperTile;
};

TEST(AlgoTileGrid, SizesCountsAndMeasuredRegions) {
  // Measured sides are whole multiples of 8: 300 pixels in tiles of 64 leave 44 in the last
  // column, measured as 40. In the 100x100 picture the 4 pixels left over round to nothing, so 4 x
  // 4 places give 9 tiles. With dsq 2, the last column of the 4000x3000 picture has 416 pixels
  // left but measures 256.
  const std::vector<GridCase> cases = {
      {"4000x3000 adaptive", 4000, 3000, 1, 0, 256, 16, 12, 192, 3840, 160, 2816, 184, 2, 1},
      // d = 16: every tile synthetic; the 4-pixel last row and column vanish.
      {"100x100 adaptive", 100, 100, 1, 0, 32, 4, 4, 9, 64, 32, 64, 32, 1, 0},
      {"640x480 by area", 640, 480, 0, 0, 128, 5, 4, 20, 512, 128, 384, 96, 2, 1},
      {"4000x3000 adaptive, centre regions", 4000, 3000, 1, 2, 512, 8, 6, 48, 3584, 256, 2560, 256, 2, 1},
      {"640x480 by area, half regions", 640, 480, 0, 1, 256, 3, 2, 6, 512, 128, 256, 128, 2, 1},
      // The 160-pixel centre region would be larger than its 64-pixel tile.
      {"300x200 by area, centre regions", 300, 200, 0, 2, 64, 5, 4, 20, 256, 40, 192, 8, 2, 1},
  };
  for (const GridCase& c : cases) {
    SCOPED_TRACE(c.name);
    Options options = pictureOptions(c.width, c.height);
    options.ats = c.ats;
    options.dsq = c.dsq;
    options.stp = 2;
    Picture picture(options, 0.45);
    const Tiles& grid = picture.tiles();
    EXPECT_EQ(grid.tileSize(), c.tileSize);
    EXPECT_EQ(grid.widthInTiles(), c.across);
    EXPECT_EQ(grid.heightInTiles(), c.down);
    ASSERT_EQ(grid.list().size(), c.tiles);
    int widestRight = 0;
    int lowestBottom = 0;
    for (const auto& tile : grid.list()) {
      EXPECT_LE(tile->width(), c.tileSize);
      EXPECT_LE(tile->height(), c.tileSize);
      widestRight = std::max(widestRight, tile->x() + tile->width());
      lowestBottom = std::max(lowestBottom, tile->y() + tile->height());
      // These checks would pass if no tile matched; the look at the last entry after the loop
      // makes sure that the column and row exist.
      if (tile->x() == c.lastColumnX) {
        EXPECT_EQ(tile->width(), c.lastColumnWidth);
      }
      if (tile->y() == c.lastRowY) {
        EXPECT_EQ(tile->height(), c.lastRowHeight);
      }
    }
    EXPECT_EQ(grid.list().back()->x(), c.lastColumnX);
    EXPECT_EQ(grid.list().back()->y(), c.lastRowY);
    EXPECT_LE(widestRight, c.width);
    EXPECT_LE(lowestBottom, c.height);
    const Picture::Config& config = picture.context<Picture::Config>();
    EXPECT_EQ(config.op_stp, c.op_stp);
    EXPECT_EQ(config.STPperTile, c.STPperTile);
    EXPECT_DOUBLE_EQ(config.qualTHR, 0.45);
  }
}

TEST(AlgoTileGrid, ListsTilesColumnByColumn) {
  Options options = pictureOptions(640, 480);
  Picture picture(options, 0.45);
  // 480 pixels need four tiles of 128 to a column, so entry 4 starts the second column. Tests that
  // pick a tile by index depend on this order.
  const auto& tiles = picture.tiles().list();
  ASSERT_GE(tiles.size(), 5u);
  EXPECT_EQ(std::make_pair(tiles[0]->x(), tiles[0]->y()), std::make_pair(0, 0));
  EXPECT_EQ(std::make_pair(tiles[1]->x(), tiles[1]->y()), std::make_pair(0, 128));
  EXPECT_EQ(std::make_pair(tiles[3]->x(), tiles[3]->y()), std::make_pair(0, 384));
  EXPECT_EQ(std::make_pair(tiles[4]->x(), tiles[4]->y()), std::make_pair(128, 0));
}

TEST(AlgoTileGrid, StaysInsideALumaPlaneSmallerThanTheImage) {
  // A luma component sampled below the chroma: its plane is half the image.
  Options options = pictureOptions(1001, 667);
  options.ats = 1;
  // The plane size replaces the image size for both grid and stride; tiles laid over 1001 pixels
  // would run past the 501 samples of a row.
  Picture picture(options, 0.45, PlaneSize{501, 334});
  EXPECT_EQ(picture.stride(), 501);
  ASSERT_FALSE(picture.tiles().list().empty());
  for (const auto& tile : picture.tiles().list()) {
    EXPECT_LE(tile->x() + tile->width(), 501);
    EXPECT_LE(tile->y() + tile->height(), 334);
  }
}

TEST(AlgoTileGrid, APictureWithoutTilesFailsAndHandsTheSourceOn) {
  struct Case {
    int resizeAsked;
    int dctSourceIsIQ;
    int copy;
    int skip;
  };
  // copy is set except when resizeAsked and gfDCTSourceIsIQ are both 1; then skip is set instead.
  for (const Case& c : std::vector<Case>{{0, 0, 1, 0}, {1, 0, 1, 0}, {0, 1, 1, 0}, {1, 1, 0, 1}}) {
    int copy = 0, skip = 0, error = 0;
    Options options = pictureOptions(0, 480);
    options.ats = 1;
    options.resizeAsked = c.resizeAsked;
    options.gfDCTSourceIsIQ = c.dctSourceIsIQ;
    // The options point at these locals, which is how the results can be read after the
    // constructor has thrown.
    options.gfCopySrcToDst = &copy;
    options.gfSkipTranscoding = &skip;
    options.error = &error;
    EXPECT_THROW(Picture(options, 0.45), int);
    EXPECT_EQ(copy, c.copy);
    EXPECT_EQ(skip, c.skip);
    EXPECT_EQ(error, 32775);
  }
  // Without slots to report into, the failure is still only the exception.
  EXPECT_THROW(Picture(pictureOptions(640, 0), 0.45), int);
}

TEST(AlgoPicture, SyntheticThresholdFollowsThePixelCount) {
  struct Case {
    int width;
    int height;
    int fromDctFile;
    double threshold;
  };
  // The threshold grows with the pixel count up to a limit: one million pixels give about 0.178,
  // while 12 and 64 million both give 0.5. With isUseFIODCT set, even 12 million pixels give
  // 0.005.
  for (const Case& c : std::vector<Case>{{4000, 3000, 0, 0.5},
                                         {1000, 1000, 0, 0.1 * (4.0 / 3) * (4.0 / 3)},
                                         {100, 100, 0, 0.005},
                                         {8000, 8000, 0, 0.5},
                                         {4000, 3000, 1, 0.005}}) {
    Options options = pictureOptions(c.width, c.height);
    options.isUseFIODCT = c.fromDctFile;
    Picture picture(options, 0.45);
    EXPECT_NEAR(picture.context<Picture::Config>().STPThreshold, c.threshold, 1e-12) << c.width << "x" << c.height;
  }
}

TEST(AlgoContexts, AreMadeOnceWithTheirDefaultsAndKeptApart) {
  Picture picture(pictureOptions(640, 480), 0.45);
  // findContext does not create the record, so it returns null until context has been called once.
  EXPECT_EQ(picture.findContext<Saturation::Context>(), nullptr);
  Saturation::Context& first = picture.context<Saturation::Context>();
  EXPECT_EQ(first.satM, 0);
  first.satM = 0.7;
  EXPECT_EQ(&picture.context<Saturation::Context>(), &first);
  EXPECT_EQ(picture.findContext<Saturation::Context>(), &first);

  Tile& a = *picture.tiles().list()[0];
  Tile& b = *picture.tiles().list()[1];
  // Written on one tile only; the other must still show its defaults.
  a.context<SyntheticClassifier::Context>().target = 0.6;
  EXPECT_EQ(&a.context<SyntheticClassifier::Context>(), &a.context<SyntheticClassifier::Context>());
  EXPECT_EQ(b.context<SyntheticClassifier::Context>().target, 0);
  EXPECT_EQ(b.context<SyntheticClassifier::Context>().STP, 0);
  EXPECT_FALSE(b.context<SyntheticClassifier::Context>().skipped);
}

}  // namespace
}  // namespace Algo
