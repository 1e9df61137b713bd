// qzx_heic_planes against dec265's decode of the same tiles: luma and
// chroma equal sample for sample, before any colour conversion, laid into
// the expected canvas here. (libheif's own decode is no oracle for this: for
// these files its planes come back through a colour conversion that moves
// a few samples by one, where both decoders meet x265's picture hash.) The
// streams are full range, as the planes handed out are.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "heif/tests/heif_enc_tiles.h"
#include "heif/tests/extraction.h"
#include "heif/tests/oracle_tools.h"
#include "heif/tests/test_files.h"
#include "qzx_heic.h"

namespace heif_test {
namespace {

// Where two planes first differ, or "" when they are equal.
std::string first_difference(const char* name, const Bytes& ours, const Bytes& theirs, int width) {
  if (ours.size() != theirs.size())
    return std::string(name) + ": " + std::to_string(ours.size()) + " samples, dec265 " + std::to_string(theirs.size());
  for (std::size_t i = 0; i < ours.size(); ++i)
    if (ours[i] != theirs[i])
      return std::string(name) + " differs at " + std::to_string(i % width) + "," + std::to_string(i / width) + ": " +
             std::to_string(ours[i]) + ", dec265 " + std::to_string(theirs[i]);
  return "";
}

// Packed planes: width luma samples and ceil(width / 2) chroma samples a row.
struct YcbcrPlanes {
  int width = 0, height = 0;
  int chroma = 0;  // 1 for 4:2:0, 2 for 4:2:2
  Bytes y, cb, cr;
};

// One tile decoded by dec265 from the stream our extraction builds.
YcbcrPlanes dec265_tile(const Scratch& scratch, const CodedImage& tile, int chroma) {
  const Extraction e = extract(write_heif(single_image(tile)), 0, false);
  const Bytes yuv = dec265(scratch, e.parser->tile(0), false);
  YcbcrPlanes p;
  p.width = int(tile.width);
  p.height = int(tile.height);
  const std::size_t luma = std::size_t(p.width) * p.height;
  const std::size_t chroma_plane = chroma == 1 ? luma / 4 : luma / 2;
  if (yuv.size() != luma + 2 * chroma_plane) throw std::runtime_error("dec265 gave another picture size");
  p.y.assign(yuv.begin(), yuv.begin() + std::ptrdiff_t(luma));
  p.cb.assign(yuv.begin() + std::ptrdiff_t(luma), yuv.begin() + std::ptrdiff_t(luma + chroma_plane));
  p.cr.assign(yuv.begin() + std::ptrdiff_t(luma + chroma_plane), yuv.end());
  return p;
}

// dec265's decode of each tile laid into a width x height image.
YcbcrPlanes dec265_grid(const std::vector<CodedImage>& tiles, int columns, int width, int height, int chroma) {
  const Scratch scratch;
  YcbcrPlanes canvas;
  canvas.width = width;
  canvas.height = height;
  canvas.chroma = chroma;
  const int chroma_width = (width + 1) / 2;
  const int chroma_rows = chroma == 1 ? (height + 1) / 2 : height;
  canvas.y.assign(std::size_t(width) * height, 0);
  canvas.cb.assign(std::size_t(chroma_width) * chroma_rows, 0);
  canvas.cr = canvas.cb;
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    const YcbcrPlanes tile = dec265_tile(scratch, tiles[i], chroma);
    const int x = int(i % columns) * tile.width, y = int(i / columns) * tile.height;
    const auto place = [](Bytes& to, int to_width, int to_rows, const Bytes& from, int from_width, int from_rows,
                          int x0, int y0) {
      for (int r = 0; r < from_rows && y0 + r < to_rows; ++r)
        for (int c = 0; c < from_width && x0 + c < to_width; ++c)
          to[std::size_t(y0 + r) * to_width + x0 + c] = from[std::size_t(r) * from_width + c];
    };
    place(canvas.y, width, height, tile.y, tile.width, tile.height, x, y);
    const int tile_chroma_rows = chroma == 1 ? tile.height / 2 : tile.height;
    const int chroma_y = chroma == 1 ? y / 2 : y;
    place(canvas.cb, chroma_width, chroma_rows, tile.cb, tile.width / 2, tile_chroma_rows, x / 2, chroma_y);
    place(canvas.cr, chroma_width, chroma_rows, tile.cr, tile.width / 2, tile_chroma_rows, x / 2, chroma_y);
  }
  return canvas;
}

// Our planes, packed the same way, against `expected`.
void expect_planes_equal(const Bytes& file, const YcbcrPlanes& expected) {
  qzx_heic_image* handle = nullptr;
  ASSERT_EQ(qzx_heic_open(file.data(), file.size(), &handle, nullptr, nullptr), 0);
  qzx_heic_planes_t planes{};
  const int result = qzx_heic_planes(handle, 512'000'000, &planes);
  if (result != 0) qzx_heic_close(handle);
  ASSERT_EQ(result, 0);
  EXPECT_EQ(planes.width, expected.width);
  EXPECT_EQ(planes.height, expected.height);
  EXPECT_EQ(planes.chroma, expected.chroma);
  const int chroma_width = (planes.width + 1) / 2;
  const int chroma_rows = planes.chroma == 1 ? (planes.height + 1) / 2 : planes.height;
  const auto pack = [](const std::uint8_t* plane, int stride, int width, int rows) {
    Bytes out;
    for (int r = 0; r < rows; ++r) out.insert(out.end(), plane + r * stride, plane + r * stride + width);
    return out;
  };
  EXPECT_EQ(first_difference("Y", pack(planes.y, planes.luma_stride, planes.width, planes.height), expected.y,
                             planes.width),
            "");
  EXPECT_EQ(first_difference("Cb", pack(planes.cb, planes.chroma_stride, chroma_width, chroma_rows), expected.cb,
                             chroma_width),
            "");
  EXPECT_EQ(first_difference("Cr", pack(planes.cr, planes.chroma_stride, chroma_width, chroma_rows), expected.cr,
                             chroma_width),
            "");
  qzx_heic_close(handle);
}

// Grids of tiles without loop filters, in 4:2:0 and 4:2:2, one with an
// output size that cuts the last column and row.
TEST(HeicOracle, GridsOfTilesWithoutLoopFiltersDecodeAsDec265DecodesThem) {
  const struct Case {
    const char* name;
    std::string options;
    int chroma;
    int width, height;
  } cases[] = {
      {"4:2:0", kNoLoopFilters, 1, 768, 384},
      {"4:2:0, cut edges", kNoLoopFilters, 1, 750, 370},
      {"4:2:2", kNoLoopFilters + " -p chroma=422", 2, 768, 384},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<CodedImage> tiles = heif_enc_tiles(3, 2, 256, 192, c.options);
    expect_planes_equal(write_heif(phone_grid(tiles, 3, 2, c.width, c.height, nullptr, {}, {})),
                        dec265_grid(tiles, 3, c.width, c.height, c.chroma));
  }
}

// heif-enc's own files, loop filters on: single images, a one-cell grid of
// an odd size and grids of its tiles as phones lay them out.
TEST(HeicOracle, HeifEncFilesDecodeAsDec265DecodesThem) {
  const std::vector<CodedImage> four(grid_tiles().begin(), grid_tiles().begin() + 4);
  const auto single = [](const char* name, int width, int height, int chroma) {
    return std::pair{fixture(name), dec265_grid(coded_images(fixture(name)), 1, width, height, chroma)};
  };
  const struct Case {
    const char* name;
    std::pair<Bytes, YcbcrPlanes> file;
  } cases[] = {
      {"single 320x240", single("single-320x240.heic", 320, 240, 1)},
      {"single 1024x768", single("single-1024x768.heic", 1024, 768, 1)},
      {"4:2:2", single("single-422.heic", 64, 48, 2)},
      {"odd one-cell grid", single("odd-251x187.heic", 251, 187, 1)},
      {"2 x 2 grid", {write_heif(small_grid()), dec265_grid(four, 2, 1024, 1024, 1)}},
      {"phone photo of 48 tiles", {write_heif(phone_photo()), dec265_grid(grid_tiles(), 8, 4032, 3024, 1)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_planes_equal(c.file.first, c.file.second);
  }
}

}  // namespace
}  // namespace heif_test
