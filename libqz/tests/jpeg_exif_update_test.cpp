/*
 * Checks that update_exif_dimensions changes width, height and orientation in place inside an
 * existing Exif block. The first test builds blocks with exif_block, updates them and decodes them
 * with read_back, which finds the sizes at fixed offsets and so needs a block that has an
 * orientation entry. The second damages a good block in one place per case and checks the return
 * code, plus unchanged bytes wherever an error is expected.
 */
#include <gtest/gtest.h>

#include "libqz/jpeg/marker_copy.h"
#include "libqz/marker/exif_orientation.h"
#include "libqz/tests/exif_block.h"

namespace qz {
namespace {

struct Dims {
  std::uint32_t width;
  std::uint32_t height;
  int orientation;
};

// Reads back what update_exif_dimensions wrote, through a fresh parse.
Dims read_back(const std::vector<unsigned char>& block, bool little, int dim_type) {
  auto u16 = [&](std::size_t at) -> std::uint32_t {
    return little ? block[at] | (block[at + 1] << 8) : (block[at] << 8) | block[at + 1];
  };
  auto u32 = [&](std::size_t at) -> std::uint32_t {
    return little ? u16(at) | (u16(at + 2) << 16) : (u16(at) << 16) | u16(at + 2);
  };
  int orientation = 0;
  get_exif_orientation(block.data(), block.size(), orientation);
  // IFD offsets count from the TIFF header, 6 bytes into the block. The value sits at 6 + 8 + 2 +
  // 12 + 8 = 36 and reads 38 with two IFD0 entries, so sub is 44 and the entries start at 46 and
  // 58.
  const std::size_t sub = 6 + u32(6 + 8 + 2 + 12 + 8);  // second IFD0 entry's value
  const std::size_t x = sub + 2, y = sub + 2 + 12;
  // A SHORT fills the first two bytes of the 4-byte value field; read as a big-endian LONG, 1600
  // would come out as 1600 * 65536.
  auto value = [&](std::size_t entry) { return dim_type == 4 ? u32(entry + 8) : u16(entry + 8); };
  return {value(x), value(y), orientation};
}

TEST(ExifUpdate, WritesSizeAndOrientationInTheBlocksOwnLayout) {
  for (bool little : {true, false}) {
    for (int type : {3, 4}) {
      for (bool link : {true, false}) {
        SCOPED_TRACE(testing::Message() << "little " << little << " type " << type << " link " << link);
        std::vector<unsigned char> block = test::exif_block({little, 1, type, 4000, 3000, link});
        // Without the trailing link the last entry ends exactly at the block's end.
        ASSERT_EQ(update_exif_dimensions(block.data(), block.size(), 1600, 1200, 6), PARSE_EXIF_SUCCESS);
        const Dims d = read_back(block, little, type);
        EXPECT_EQ(d.width, 1600u);
        EXPECT_EQ(d.height, 1200u);
        EXPECT_EQ(d.orientation, 6);
      }
    }
  }
}

TEST(ExifUpdate, LeavesBadBlocksAloneAndNeverWritesOutside) {
  const std::vector<unsigned char> good = test::exif_block({});
  struct Case {
    const char* name;
    std::vector<unsigned char> block;
    int rc;
  };
  // Patches are little-endian, like good; at() throws if one would fall outside the block.
  auto with = [&](std::size_t at, std::initializer_list<unsigned char> bytes) {
    std::vector<unsigned char> b = good;
    for (unsigned char v : bytes) b.at(at++) = v;
    return b;
  };
  const std::vector<Case> cases = {
      {"not Exif", with(0, {'X'}), PARSE_EXIF_ERROR_NO_EXIF},
      {"too short", std::vector<unsigned char>(good.begin(), good.begin() + 12), PARSE_EXIF_ERROR_CORRUPT},
      {"unknown byte order", with(6, {'X', 'Y'}), PARSE_EXIF_ERROR_UNKNOWN_BYTEALIGN},
      {"not 42", with(8, {43}), PARSE_EXIF_ERROR_CORRUPT},
      {"IFD0 offset wraps", with(10, {0xFF, 0xFF, 0xFF, 0xFF}), PARSE_EXIF_ERROR_CORRUPT},
      {"IFD0 count past the end", with(14, {0xFF, 0xFF}), PARSE_EXIF_ERROR_CORRUPT},
      {"sub-IFD offset wraps", with(6 + 8 + 2 + 12 + 8, {0xFC, 0xFF, 0xFF, 0xFF}), PARSE_EXIF_SUCCESS},
      {"sub-IFD count past the end", with(6 + 8 + 2 + 24 + 4, {0xFF, 0xFF}), PARSE_EXIF_ERROR_CORRUPT},
  };
  for (const Case& c : cases) {
    std::vector<unsigned char> block = c.block;
    EXPECT_EQ(update_exif_dimensions(block.data(), block.size(), 1, 2, 3), c.rc) << c.name;
    // The wrapped sub-IFD offset is expected to succeed, so its bytes may change and are not
    // compared.
    if (c.rc != PARSE_EXIF_SUCCESS) {
      EXPECT_EQ(block, c.block) << c.name;
    }
  }
}

}  // namespace
}  // namespace qz
