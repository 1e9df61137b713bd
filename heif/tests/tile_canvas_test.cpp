// The tile canvas on synthetic planes, and the expansion to full range.
#include <gtest/gtest.h>

#include <vector>

#include "heif/errors.h"
#include "heif/heif_log.h"
#include "heif/range_expansion.h"
#include "heif/tile_canvas.h"

namespace xh {
namespace {

TEST(CanvasLayout, CutsTheLastColumnAndRowAtTheCanvasEdge) {
  struct Case {
    std::int64_t image_width, image_height, canvas_width, canvas_height, tile;
    std::int64_t columns, rows, edge_width, edge_height;
  };
  const Case cases[] = {
      {4032, 3024, 4032, 3024, 512, 8, 6, 448, 464},
      {4031, 3023, 4032, 3024, 512, 8, 6, 448, 464},  // the even canvas takes a column and row more of the tiles
      {1280, 720, 1280, 720, 1280, 1, 1, 1280, 720},  // a single image is one cell
      {1023, 511, 1024, 512, 1023, 1, 1, 1024, 512},  // one cell wider than its tile
  };
  for (const Case& c : cases) {
    const CanvasLayout l =
        canvas_layout(c.image_width, c.image_height, c.canvas_width, c.canvas_height, c.tile, c.tile, 1, 1, 1);
    EXPECT_EQ(l.columns, c.columns);
    EXPECT_EQ(l.rows, c.rows);
    EXPECT_EQ(l.edge_width, c.edge_width);
    EXPECT_EQ(l.edge_height, c.edge_height);
    EXPECT_EQ(l.size(), std::uint64_t(c.canvas_width * c.canvas_height * 3 / 2));
  }
  EXPECT_EQ(canvas_layout(64, 8, 64, 8, 64, 8, 1, 1, 2).size(), 64u * 8 * 2) << "4:2:2";
  // 60000 x 60000 in 32 bits would wrap.
  EXPECT_EQ(canvas_layout(60000, 60000, 60000, 60000, 512, 512, 1, 1, 1).size(), 5'400'000'000u);
}

// Pictures of one value per plane and cell: Y 10 + cell, Cb 100 + cell,
// Cr 200 + cell, written row by row as the tile decoder writes them.
void write_picture(CWriterMem& writer, int cell, int width, int height, int format) {
  const int chroma_height = format == 1 ? height / 2 : height;
  const int sizes[3][2] = {{width, height}, {width / 2, chroma_height}, {width / 2, chroma_height}};
  for (int c = 0; c < 3; ++c) {
    const std::vector<std::uint8_t> row(static_cast<std::size_t>(sizes[c][0]),
                                        static_cast<std::uint8_t>(10 + 90 * c + (c == 2 ? 10 : 0) + cell));
    writer.init_comp(c, sizes[c][0]);
    for (int r = 0; r < sizes[c][1]; ++r) writer.write(row.data());
  }
}

// Checks every sample of a 40 x 28 canvas of 16 x 16 cells (3 x 2): the
// value of its cell, or 0 where no picture came.
void expect_canvas(CWriterMem& writer, int format, int cells_written) {
  int f = 0;
  std::int32_t width = 0, height = 0;
  std::uint64_t size = 0;
  const std::uint8_t* canvas = writer.get_yuv(f, width, height, size);
  ASSERT_EQ(width, 40);
  ASSERT_EQ(height, 28);
  ASSERT_EQ(size, format == 1 ? 40u * 28 * 3 / 2 : 40u * 28 * 2);
  const int chroma_rows = format == 1 ? 14 : 28;
  const int chroma_cell_rows = format == 1 ? 8 : 16;
  const std::uint8_t* planes[3] = {canvas, canvas + 40 * 28, canvas + 40 * 28 + 20 * chroma_rows};
  const int base[3] = {10, 100, 200};
  for (int c = 0; c < 3; ++c) {
    const int plane_width = c == 0 ? 40 : 20;
    const int rows = c == 0 ? 28 : chroma_rows;
    const int cell_width = c == 0 ? 16 : 8;
    const int cell_rows = c == 0 ? 16 : chroma_cell_rows;
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < plane_width; ++x) {
        const int cell = y / cell_rows * 3 + x / cell_width;
        const int expected = cell < cells_written ? base[c] + cell : 0;
        ASSERT_EQ(planes[c][y * plane_width + x], expected) << "plane " << c << " at " << x << "," << y;
      }
  }
}

CLogLib quiet(nullptr, 0);

TEST(CWriterMem, LaysCellsSideBySideAndCutsThemAtTheEdges) {
  for (const int format : {1, 2}) {
    SCOPED_TRACE(format);
    CWriterMem writer(40, 28, 40, 28, 16, 16, 1, 1, format, 512'000'000, &quiet);
    for (int cell = 0; cell < 6; ++cell) {
      write_picture(writer, cell, 16, 16, format);
      writer.next_tile();
    }
    expect_canvas(writer, format, 6);
  }
}

TEST(CWriterMem, PicturesLargerThanTheirCellNeverLeaveTheCanvas) {
  // 24 x 40 pictures in 16 x 16 cells, and two pictures more than cells:
  // what lies past a cell is cut, and what lies past the grid dropped.
  for (const int format : {1, 2}) {
    SCOPED_TRACE(format);
    CWriterMem writer(40, 28, 40, 28, 16, 16, 1, 1, format, 512'000'000, &quiet);
    for (int cell = 0; cell < 8; ++cell) {
      write_picture(writer, cell < 6 ? cell : 99, 24, 40, format);
      writer.next_tile();
    }
    expect_canvas(writer, format, 6);
  }
}

TEST(CWriterMem, CellsWithoutAPictureStayZero) {
  // Even when the pictures above them are taller than their cells.
  for (const int height : {16, 40}) {
    SCOPED_TRACE(height);
    CWriterMem writer(40, 28, 40, 28, 16, 16, 1, 1, 1, 512'000'000, &quiet);
    for (int cell = 0; cell < 4; ++cell) {
      write_picture(writer, cell, 16, height, 1);
      writer.next_tile();
    }
    expect_canvas(writer, 1, 4);
  }
}

TEST(CWriterMem, TellsHowMuchOfEachCellLiesInsideTheImage) {
  // A 39 x 27 image on its 40 x 28 canvas, in 16 x 16 cells.
  CWriterMem writer(39, 27, 40, 28, 16, 16, 1, 1, 1, 512'000'000, &quiet);
  const std::int64_t expected[6][2] = {{16, 16}, {16, 16}, {7, 16}, {16, 11}, {16, 11}, {7, 11}};
  for (const auto& [width, height] : expected) {
    EXPECT_EQ(writer.cell_in_image().width, width);
    EXPECT_EQ(writer.cell_in_image().height, height);
    writer.next_tile();
  }
}

TEST(CWriterMem, RefusesACanvasOverTheCapBeforeAllocatingIt) {
  try {
    CWriterMem writer(65536, 65536, 65536, 65536, 512, 512, 1, 1, 1, 512'000'000, &quiet);
    FAIL() << "a 4-gigapixel canvas was made";
  } catch (const zr_error& e) {
    EXPECT_EQ(e.code(), kTileCheck);
  }
  CWriterMem at_the_cap(2, 2, 2, 2, 2, 2, 1, 1, 1, 4, &quiet);
  int format = 0;
  std::int32_t width = 0, height = 0;
  std::uint64_t size = 0;
  EXPECT_NE(at_the_cap.get_yuv(format, width, height, size), nullptr);
  EXPECT_EQ(size, 6u);
}

TEST(RangeExpansion, MapsVideoRangeOntoFullRange) {
  const std::uint8_t luma_in[] = {0, 15, 16, 17, 128, 235, 255, 16};
  const std::uint8_t luma_out[] = {0, 0, 0, 1, 130, 255, 255, 0};
  const std::uint8_t chroma_in[] = {15, 16, 17, 128};
  const std::uint8_t chroma_out[] = {0, 1, 2, 128};
  const std::uint8_t chroma_high_in[] = {239, 240, 255, 128};
  const std::uint8_t chroma_high_out[] = {254, 255, 255, 128};
  // An 8 x 2 picture in 4:2:0: one chroma row of four samples.
  std::vector<std::uint8_t> y(luma_in, luma_in + 8), cb(chroma_in, chroma_in + 4), cr(chroma_high_in, chroma_high_in + 4);
  y.insert(y.end(), luma_in, luma_in + 8);
  RestrictedRange2fullRangeYUV420(y.data(), cb.data(), cr.data(), 8, 2, 8, 4, 1);
  EXPECT_EQ(std::vector<std::uint8_t>(y.begin(), y.begin() + 8), std::vector<std::uint8_t>(luma_out, luma_out + 8));
  EXPECT_EQ(std::vector<std::uint8_t>(y.begin() + 8, y.end()), std::vector<std::uint8_t>(luma_out, luma_out + 8));
  EXPECT_EQ(cb, std::vector<std::uint8_t>(chroma_out, chroma_out + 4));
  EXPECT_EQ(cr, std::vector<std::uint8_t>(chroma_high_out, chroma_high_out + 4));
}

TEST(RangeExpansion, CoversEveryChromaRowOf422AndNothingPastTheWidth) {
  // 4:2:2 of height 8: all eight chroma rows; each row's sample past
  // width / 2 (in the stride's gap) stays as it was.
  std::vector<std::uint8_t> y(4 * 8, 16), cb(3 * 8, 16), cr(3 * 8, 16);
  RestrictedRange2fullRangeYUV420(y.data(), cb.data(), cr.data(), 4, 8, 4, 3, 2);
  for (int row = 0; row < 8; ++row) {
    EXPECT_EQ(cb[row * 3], 1);
    EXPECT_EQ(cr[row * 3 + 1], 1);
    EXPECT_EQ(cb[row * 3 + 2], 16);
  }
  EXPECT_EQ(y[31], 0);
  // Below two samples wide, chroma is left alone.
  std::uint8_t one_y = 16, one_c = 16;
  RestrictedRange2fullRangeYUV420(&one_y, &one_c, &one_c, 1, 1, 1, 1, 1);
  EXPECT_EQ(one_y, 0);
  EXPECT_EQ(one_c, 16);
}

}  // namespace
}  // namespace xh
