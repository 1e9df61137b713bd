// The colour description the C interface reports, and the planes it hands
// out for it: an nclx property of the primary image (or of the first tile
// of a grid without one) wins over the stream's VUI, and a matrix that
// cannot be converted to BT.601 is refused rather than decoded wrongly.
#include <gtest/gtest.h>

#include <cstring>

#include "heif/tests/test_files.h"
#include "qzx_heic.h"

namespace heif_test {
namespace {

Bytes nclx(unsigned primaries, unsigned transfer, unsigned matrix, bool full_range) {
  return box("colr", text("nclx") + be(primaries, 2) + be(transfer, 2) + be(matrix, 2) +
                         Bytes{static_cast<std::uint8_t>(full_range ? 0x80 : 0)});
}

struct Opened {
  explicit Opened(const Bytes& file) : bytes(file) {
    EXPECT_EQ(qzx_heic_open(bytes.data(), bytes.size(), &handle, nullptr, nullptr), 0);
  }
  ~Opened() { qzx_heic_close(handle); }
  Bytes bytes;
  qzx_heic_image* handle = nullptr;
};

qzx_heic_colour_t colour_of(const Bytes& file) {
  Opened opened(file);
  qzx_heic_colour_t colour{};
  EXPECT_EQ(qzx_heic_colour(opened.handle, &colour), 0);
  return colour;
}

TEST(QzxHeicColour, TheNclxPropertyWinsOverTheStreamsOwnDescription) {
  // The tiles' streams carry a VUI (heif-enc writes the BT.601 matrix
  // there); nclx is on the grid, or on its first tile only.
  const qzx_heic_colour_t vui = colour_of(write_heif(small_grid()));
  EXPECT_EQ(vui.source, 2);
  EXPECT_EQ(vui.matrix_taken, 1);

  HeifFile on_grid = small_grid();
  item(on_grid, 5).properties.push_back(nclx(12, 13, 1, true));
  item(on_grid, 1).properties.push_back(nclx(9, 16, 9, false));
  const qzx_heic_colour_t grid = colour_of(write_heif(on_grid));
  EXPECT_EQ(grid.source, 1);
  EXPECT_EQ(grid.primaries, 12);
  EXPECT_EQ(grid.transfer, 13);
  EXPECT_EQ(grid.matrix, 1);
  EXPECT_EQ(grid.full_range, 1);
  EXPECT_EQ(grid.matrix_taken, 1);

  HeifFile on_tile = small_grid();
  item(on_tile, 1).properties.push_back(nclx(9, 14, 0, false));
  const qzx_heic_colour_t tile = colour_of(write_heif(on_tile));
  EXPECT_EQ(tile.source, 1);
  EXPECT_EQ(tile.matrix, 0);
  EXPECT_EQ(tile.full_range, 0);
  EXPECT_EQ(tile.matrix_taken, 0);

  qzx_heic_colour_t untouched{};
  EXPECT_EQ(qzx_heic_colour(nullptr, &untouched), 8);
}

TEST(QzxHeicColour, PlanesOfAMatrixItCannotConvertAreRefused) {
  HeifFile file = small_grid();
  item(file, 5).properties.push_back(nclx(1, 13, 8, true));  // YCgCo
  Opened opened(write_heif(file));
  qzx_heic_planes_t planes{};
  EXPECT_EQ(qzx_heic_planes(opened.handle, 1u << 30, &planes), 11);
  EXPECT_EQ(planes.y, nullptr);
}

TEST(QzxHeicColour, Bt709PlanesAreHandedOutAsBt601) {
  // The same stream stated as BT.709: grey stays, colour moves the way the
  // matrices differ (a BT.709 red has less luma than a BT.601 one).
  const Bytes as601 = write_heif(small_grid());
  HeifFile file = small_grid();
  item(file, 5).properties.push_back(nclx(1, 13, 1, false));
  const Bytes as709 = write_heif(file);
  Opened a(as601), b(as709);
  qzx_heic_planes_t pa{}, pb{};
  ASSERT_EQ(qzx_heic_planes(a.handle, 1u << 30, &pa), 0);
  ASSERT_EQ(qzx_heic_planes(b.handle, 1u << 30, &pb), 0);
  ASSERT_EQ(pa.y_len, pb.y_len);
  EXPECT_NE(std::memcmp(pa.y, pb.y, pa.y_len), 0);
  EXPECT_NE(std::memcmp(pa.cr, pb.cr, pa.cr_len), 0);
}

}  // namespace
}  // namespace heif_test
