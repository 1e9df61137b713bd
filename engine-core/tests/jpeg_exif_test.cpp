/*
 * Checks how Exif directories are read from a single APP1 segment and how an orientation is then
 * found in a whole JPEG. The tests build small segments with the fixture helpers and often damage
 * one field by its position, so a refusal can be traced to that field. Positions count from the
 * segment's marker: "Exif\0\0" starts at 4, the TIFF header at 10 and IFD0 at 18, while offsets
 * stored in the data count from the TIFF header. A refusal shows as an empty optional, which is
 * distinct from a directory with no entries.
 */
#include "engine-core/jpeg/exif.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "engine-core/jpeg/exif_orientation.h"
#include "engine-core/tests/jpeg_fixtures.h"

namespace kestrova {
namespace {

using namespace jpeg_fixtures;

// An Exif APP1 whose TIFF header names `ifd0_offset` and whose IFD0 (one
// SHORT entry) sits at offset 8 all the same.
Bytes exif_with_ifd0_offset(std::uint32_t ifd0_offset) {
  Bytes app1 = exif_app1(false, {{0x0112, kShort, 1, 6}});
  const Bytes offset = u32(ifd0_offset, false);
  // The IFD0 offset is the last four bytes of the 8-byte TIFF header, which starts at 10, hence
  // 14. It is written big-endian because the segment was built that way.
  std::copy(offset.begin(), offset.end(), app1.begin() + 14);
  return app1;
}

TEST(ParseExifIfd, ListsIfd0InEitherByteOrder) {
  for (const bool le : {true, false}) {
    SCOPED_TRACE(le ? "II" : "MM");
    const Bytes app1 = exif_app1(le, {{0x010F, kAscii, 6, 0x1234}, {0x0112, kShort, 1, 6}});
    const std::optional<ExifIfd> ifd = parse_exif_ifd(app1, ExifDirectory::ifd0);
    ASSERT_TRUE(ifd);
    // The first number of each entry is where its value field lies, 8 bytes into the 12-byte
    // entry: the count takes 18 and 19, the entries start at 20 and 32, and the fields at 28 and
    // 40.
    EXPECT_EQ(ifd->little_endian, le);
    // IFD0 at TIFF offset 8 is segment position 18; entries follow its count.
    EXPECT_EQ(ifd->entries, (std::vector<ExifEntry>{{28, 6, 0x010F, kAscii}, {40, 1, 0x0112, kShort}}));
    EXPECT_EQ(exif_value(app1, ifd->entries[1], le), 6u);
    EXPECT_EQ(exif_value(app1, ifd->entries[0], le), std::nullopt) << "ASCII has no number";
  }
}

TEST(ParseExifIfd, FollowsTheExifPointerWhenAskedFor) {
  const Bytes app1 = exif_app1(true, {{0x0112, kShort, 1, 1}}, std::vector<TiffEntry>{{0xA002, kLong, 1, 4032},
                                                                                        {0xA003, kShort, 1, 3024}});
  const std::optional<ExifIfd> exif = parse_exif_ifd(app1, ExifDirectory::exif);
  ASSERT_TRUE(exif);
  ASSERT_EQ(exif->entries.size(), 2u);
  EXPECT_EQ(exif_value(app1, exif->entries[0], true), 4032u);
  EXPECT_EQ(exif_value(app1, exif->entries[1], true), 3024u);

  EXPECT_FALSE(parse_exif_ifd(exif_app1(true, {{0x0112, kShort, 1, 1}}), ExifDirectory::exif))
      << "no pointer, no directory";
}

TEST(ParseExifIfd, RefusesHeadersAndOffsetsOutsideTheSegment) {
  Bytes bad_order = exif_app1(true, {});
  bad_order[10] = 'I';
  bad_order[11] = 'M';
  Bytes not_exif = exif_app1(true, {});
  // Only the case of one letter changes, "Exif" to "ExiF", so the signature has to match exactly.
  not_exif[7] = 'F';
  Bytes count_past_end = exif_app1(false, {{0x0112, kShort, 1, 6}});
  // Byte 19 is the low half of the big-endian count. Two entries from 20 would need bytes up to
  // 44, but the segment ends at 36.
  count_past_end[19] = 2;  // two entries said, one stored, then the segment ends
  // In 32 bits 10 + 0xFFFFFFF8 would wrap to 2 and land inside the segment. IFD0 itself is sound
  // here, so only the Exif directory may be refused; the same goes for the next pointer, 4, which
  // lies inside the TIFF header.
  const Bytes pointer_far = exif_app1(false, {{0x8769, kLong, 1, 0xFFFFFFF8}});
  const Bytes pointer_short = exif_app1(false, {{0x8769, kLong, 1, 4}});

  const std::vector<std::pair<std::string, Bytes>> ifd0_cases = {
      {"not Exif", not_exif},
      {"neither II nor MM", bad_order},
      {"shorter than the TIFF header", segment(0xE1, bytes(std::string_view("Exif\0\0MM\0*\0\0", 12)))},
      {"IFD0 offset 4 lies inside the TIFF header", exif_with_ifd0_offset(4)},
      {"IFD0 past the segment", exif_with_ifd0_offset(400)},
      // 10 + offset wraps to 8 in 32 bits, which would read "\0\0" as an
      // empty directory.
      {"IFD0 offset that wraps round in 32 bits", exif_with_ifd0_offset(0xFFFFFFFE)},
      {"entry count runs past the segment", count_past_end},
  };
  for (const auto& [name, app1] : ifd0_cases) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(parse_exif_ifd(app1, ExifDirectory::ifd0));
    // The Exif directory is found through IFD0, so whatever spoils IFD0 must make both lookups
    // fail.
    EXPECT_FALSE(parse_exif_ifd(app1, ExifDirectory::exif));
  }
  EXPECT_TRUE(parse_exif_ifd(pointer_far, ExifDirectory::ifd0));
  EXPECT_FALSE(parse_exif_ifd(pointer_far, ExifDirectory::exif));
  EXPECT_FALSE(parse_exif_ifd(pointer_short, ExifDirectory::exif));
}

TEST(ReadIfd, AcceptsAnEmptyDirectoryAndBoundsEveryRead) {
  const Bytes app1 = exif_app1(true, {});
  const std::optional<std::vector<ExifEntry>> empty = read_ifd(app1, true, 8);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  // The TIFF header fills offsets 0 to 7, so 8 is the lowest a directory can have.
  EXPECT_FALSE(read_ifd(app1, true, 7));
  // Adding the header's position 10 would wrap this offset to 5 in 64 bits, so the bound has to
  // hold without relying on that sum.
  EXPECT_FALSE(read_ifd(app1, true, std::numeric_limits<std::uint64_t>::max() - 4));

  const Bytes four{1, 2, 3, 4};
  EXPECT_EQ(read_tiff_u32(four, 0, false), 0x01020304u);
  EXPECT_EQ(read_tiff_u32(four, 0, true), 0x04030201u);
  EXPECT_EQ(read_tiff_u16(four, 2, false), 0x0304u);
  EXPECT_FALSE(read_tiff_u32(four, 1, true));
  EXPECT_FALSE(read_tiff_u16(four, 3, true));
  // The offset plus 4 wraps to 2, which a plain "end <= size" test would accept.
  EXPECT_FALSE(read_tiff_u32(four, std::numeric_limits<std::uint64_t>::max() - 1, true));
}

TEST(ExifOrientation, ReadsTheFirstSingleValuedEntryOfTheFirstExifSegment) {
  const Bytes xmp = segment(0xE1, bytes("http://ns.adobe.com/xap/1.0/") + Bytes{0} + bytes("<x/>"));
  struct Case {
    std::string name;
    Bytes metadata;
    std::optional<std::uint32_t> orientation;
  };
  // Two rules decide between several orientation entries: one with a count other than 1 is
  // skipped, but one of a type without a number ends the search. The range is not checked, so 9
  // comes back as stored.
  const std::vector<Case> cases = {
      {"MM SHORT 6", exif_app1(false, {{0x0112, kShort, 1, 6}}), 6},
      {"II SHORT 3", exif_app1(true, {{0x0100, kLong, 1, 640}, {0x0112, kShort, 1, 3}}), 3},
      {"LONG 8", exif_app1(false, {{0x0112, kLong, 1, 8}}), 8},
      {"kept as stored, out of range", exif_app1(true, {{0x0112, kShort, 1, 9}}), 9},
      {"count 2", exif_app1(false, {{0x0112, kShort, 2, 6}}), std::nullopt},
      {"a count-2 entry is passed over for a later single one",
       exif_app1(false, {{0x0112, kShort, 2, 6}, {0x0112, kShort, 1, 5}}), 5},
      {"ASCII decides and gives nothing", exif_app1(false, {{0x0112, kAscii, 1, 6}, {0x0112, kShort, 1, 5}}),
       std::nullopt},
      {"IFD0 offset 4", exif_with_ifd0_offset(4), std::nullopt},
      {"no tag", exif_app1(true, {{0x010F, kAscii, 6, 0}}), std::nullopt},
      {"no Exif", com("hello"), std::nullopt},
      {"XMP before the Exif segment is passed over", xmp + exif_app1(true, {{0x0112, kShort, 1, 8}}), 8},
      {"only the first Exif segment is read",
       exif_with_ifd0_offset(4) + exif_app1(true, {{0x0112, kShort, 1, 8}}), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(exif_orientation(tiny_jpeg(c.metadata)), c.orientation);
  }
  EXPECT_EQ(exif_orientation(kSoi + sos() + exif_app1(false, {{0x0112, kShort, 1, 6}}) + kEoi), std::nullopt)
      << "Exif after the first scan";
  // The stray zero stands where a marker must begin, so the intact Exif segment behind it is not
  // searched for.
  EXPECT_EQ(exif_orientation(kSoi + Bytes{0x00} + exif_app1(false, {{0x0112, kShort, 1, 6}})), std::nullopt)
      << "marker walk fails";
}

// The value field of an entry at the very end of the segment is read from
// the segment, never from whatever follows it in the file.
TEST(ExifOrientation, ReadsNoValueFromBeyondItsSegment) {
  Bytes app1 = exif_app1(false, {{0x0112, kShort, 1, 6}});
  // Of 36 bytes 29 remain, so the value field at 28 keeps one byte and a SHORT needs two.
  app1.resize(app1.size() - 4 - 3);  // drop the next-directory offset and most of the value field
  // The length leaves out the marker, so it becomes 27 and its low byte is enough. Unless it
  // matched the shortened segment, the marker walk would go wrong before the value was looked at.
  app1[3] = static_cast<std::uint8_t>(app1.size() - 2);
  const Bytes jpeg = tiny_jpeg(app1 + com("\x06\x06\x06\x06"));
  EXPECT_EQ(exif_orientation(jpeg), std::nullopt);
}

}  // namespace
}  // namespace kestrova
