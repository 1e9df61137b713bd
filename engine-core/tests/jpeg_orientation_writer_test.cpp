/*
 * Checks how an orientation value is put into a JPEG's Exif data. Depending on what the file
 * holds, that means inserting a new segment, overwriting the value in place, or rebuilding IFD0 at
 * the end of the segment. Each result pairs an outcome with the bytes, and when nothing could or
 * needed to be changed the bytes must equal the input. Most results are read back with
 * exif_orientation as well as compared byte by byte.
 */
#include "engine-core/jpeg/orientation_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine-core/jpeg/exif.h"
#include "engine-core/jpeg/exif_orientation.h"
#include "engine-core/jpeg/segments.h"
#include "engine-core/tests/jpeg_fixtures.h"

namespace kestrova {
namespace {

using namespace jpeg_fixtures;

TEST(SetExifOrientation, InsertsAMinimalExifSegmentWhenThereIsNone) {
  const Bytes jpeg = tiny_jpeg();
  const OrientedJpeg added = set_exif_orientation(jpeg, 6);
  EXPECT_EQ(added.outcome, OrientationOutcome::added);
  // The new segment takes 36 bytes: marker 2, length 2, Exif header 6, TIFF header 8, entry count
  // 2, one entry 12 and next offset 4. Its length field leaves out the marker and so holds 34, or
  // 0x22.
  ASSERT_EQ(added.bytes.size(), jpeg.size() + 36);
  EXPECT_EQ(Bytes(added.bytes.begin(), added.bytes.begin() + 6), (Bytes{0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x22}));
  EXPECT_EQ(exif_orientation(added.bytes), 6u);
  EXPECT_EQ(Bytes(added.bytes.begin() + 38, added.bytes.end()), Bytes(jpeg.begin() + 2, jpeg.end()));

  // No segment is added for 1, which is what a missing tag means anyway, for no value, or for 0
  // and 9, which lie outside the range 1 to 8.
  for (const std::optional<std::uint32_t> wanted : {std::optional<std::uint32_t>(1), std::optional<std::uint32_t>(),
                                                    std::optional<std::uint32_t>(9), std::optional<std::uint32_t>(0)}) {
    const OrientedJpeg same = set_exif_orientation(jpeg, wanted);
    EXPECT_EQ(same.outcome, OrientationOutcome::unchanged);
    EXPECT_EQ(same.bytes, jpeg);
  }
}

TEST(SetExifOrientation, OverwritesAnExistingValueInPlace) {
  // SHORT 1 in a big-endian file becomes 00 06; a LONG takes four bytes.
  const Bytes short_jpeg = tiny_jpeg(exif_app1(false, {{0x0112, kShort, 1, 1}}));
  const OrientedJpeg replaced = set_exif_orientation(short_jpeg, 6);
  EXPECT_EQ(replaced.outcome, OrientationOutcome::replaced);
  ASSERT_EQ(replaced.bytes.size(), short_jpeg.size());
  EXPECT_EQ(exif_orientation(replaced.bytes), 6u);
  // IFD0's only entry: its value field sits at segment byte 28, file byte 30.
  EXPECT_EQ(Bytes(replaced.bytes.begin() + 30, replaced.bytes.begin() + 34), (Bytes{0x00, 0x06, 0x00, 0x00}));

  const Bytes long_jpeg = tiny_jpeg(exif_app1(true, {{0x0112, kLong, 1, 3}}));
  EXPECT_EQ(exif_orientation(set_exif_orientation(long_jpeg, 8).bytes), 8u);
  // Asking for the value that is already there has its own outcome, apart from unchanged.
  EXPECT_EQ(set_exif_orientation(long_jpeg, 3).outcome, OrientationOutcome::already_set);
}

TEST(SetExifOrientation, LeavesTagsItCannotEditSafely) {
  // Each entry here is ambiguous, has the wrong count or type, or cannot be reached: the last case
  // puts IFD0 at offset 64 of TIFF data only 8 bytes long. The whole file must then come back as
  // it was.
  const std::vector<std::pair<std::string, Bytes>> cases = {
      {"two orientation entries", exif_app1(true, {{0x0112, kShort, 1, 1}, {0x0112, kShort, 1, 3}})},
      {"count 2", exif_app1(true, {{0x0112, kShort, 2, 1}})},
      {"ASCII", exif_app1(true, {{0x0112, kAscii, 1, 1}})},
      {"IFD0 outside the segment", segment(0xE1, bytes(std::string_view("Exif\0\0II*\0\x40\0\0\0", 14)))},
  };
  for (const auto& [name, app1] : cases) {
    SCOPED_TRACE(name);
    const Bytes jpeg = tiny_jpeg(app1);
    const OrientedJpeg out = set_exif_orientation(jpeg, 6);
    EXPECT_EQ(out.outcome, OrientationOutcome::unchanged);
    EXPECT_EQ(out.bytes, jpeg);
  }
  const Bytes not_a_jpeg = bytes("not a jpeg");
  EXPECT_EQ(set_exif_orientation(not_a_jpeg, 6).bytes, not_a_jpeg);
}

// IFD0 without an orientation: a new directory after the Exif data, entries
// in tag order, the old one zeroed and the header pointing at the new one.
TEST(SetExifOrientation, RebuildsIfd0ToAddTheTag) {
  for (const bool le : {true, false}) {
    for (const std::size_t pad : {0, 1}) {
      SCOPED_TRACE(std::string(le ? "II" : "MM") + (pad ? " odd" : " even"));
      // The tags lie on either side of 0x0112, so the new entry has to go between them and not
      // simply at the end.
      Bytes payload = exif_payload(le, {{0x010F, kAscii, 4, 0x41424300}, {0x0131, kShort, 1, 7}});
      payload.resize(payload.size() + pad + 3);  // some data after IFD0; odd or even in all
      const Bytes app1 = segment(0xE1, payload);
      const Bytes jpeg = tiny_jpeg(app1);
      const OrientedJpeg out = set_exif_orientation(jpeg, 3);
      ASSERT_EQ(out.outcome, OrientationOutcome::added);
      // TIFF offsets count from segment byte 10, an even position, so an odd segment size means an
      // odd offset for the new directory and one filler byte before it.
      const std::size_t odd = app1.size() % 2;
      // The growth is a whole new directory: 2 for the count, 12 for the new entry, 4 for the next
      // offset and 12 for each of the two old entries, 42 in all, plus any filler.
      EXPECT_EQ(out.bytes.size(), jpeg.size() + 18 + 12 * 2 + odd);

      const OrErrorText<SegmentScan> scan = scan_segments(out.bytes);
      ASSERT_TRUE(scan);
      const std::span<const std::uint8_t> rebuilt = segment_bytes(out.bytes, *first_exif_segment(out.bytes, *scan));
      const std::optional<ExifIfd> ifd0 = parse_exif_ifd(rebuilt, ExifDirectory::ifd0);
      ASSERT_TRUE(ifd0);
      std::vector<std::uint16_t> tags;
      for (const ExifEntry& e : ifd0->entries) tags.push_back(e.tag);
      EXPECT_EQ(tags, (std::vector<std::uint16_t>{0x010F, 0x0112, 0x0131}));
      EXPECT_EQ(exif_orientation(out.bytes), 3u);
      EXPECT_EQ(exif_value(rebuilt, ifd0->entries[2], le), 7u) << "old entries are copied as stored";
      // The directory starts at an even TIFF offset, right after the old payload.
      const std::uint32_t offset = *read_tiff_u32(rebuilt, 14, le);
      EXPECT_EQ(offset % 2, 0u);
      EXPECT_EQ(offset, app1.size() - 4 + odd - 6);
      // The old directory is zero now: count, two entries, next offset.
      EXPECT_EQ(Bytes(rebuilt.begin() + 18, rebuilt.begin() + 18 + 2 + 24 + 4), Bytes(30, 0));
    }
  }
}

TEST(SetExifOrientation, ReportsTooBigWhenTheRebuiltSegmentWouldNotFit) {
  Bytes payload = exif_payload(true, {{0x010F, kAscii, 4, 0}});
  // Only 10 bytes remain below the payload limit of 65533, but a directory with the old entry and
  // the new one needs 2 + 24 + 4 = 30.
  payload.resize(65'533 - 10);
  const Bytes jpeg = tiny_jpeg(segment(0xE1, payload));
  const OrientedJpeg out = set_exif_orientation(jpeg, 6);
  EXPECT_EQ(out.outcome, OrientationOutcome::too_big);
  EXPECT_EQ(out.bytes, jpeg);
  EXPECT_EQ(orientation_note_word(out.outcome), "tooBig");
}

}  // namespace
}  // namespace kestrova
