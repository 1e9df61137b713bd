/*
 * Checks how the product's comment marker is written and recognised, how an environment variable
 * suppresses it, and how the orientation is read from Exif data. The marker text carries a
 * quantization table checksum, so recognition is tried with matching and differing checksums. The
 * orientation cases and the last test go through qz_img_info_from_buffer on complete JPEG streams;
 * the last one joins the table, the marker and the frame size in a single file.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "libqz/marker/crc32.h"
#include "libqz/marker/exif_orientation.h"
#include "libqz/marker/image_info.h"
#include "libqz/marker/product_marker.h"
#include "libqz/tests/jpeg_segments.h"

namespace qz {
namespace {

using test::Bytes;

constexpr const char* kVersion = "3.18.32.253404998-YEV";

// Takes the text by value, so the call works on its own buffer and the case's text stays intact
// for the failure message. len is passed apart from the text's real length, so a case can set it
// above or below.
int recognised(std::string text, int len, unsigned long crc) {
  return qz_is_QZ_marker(text.data(), len, crc);
}

TEST(ProductMarker, TextNamesProductVersionAndChecksum) {
  // Six hex digits are padded to eight, which keeps the checksum text at 10 characters.
  EXPECT_EQ(qz_crc_text(0x1a2b3c), "0x001a2b3c");
  EXPECT_EQ(qz_marker_text(kVersion, qz_crc_text(0xdeadbeef)),
            "Optimized by Kestrova 3.18.32.253404998-YEV 0xdeadbeef");
}

TEST(ProductMarker, RecognisesItsOwnMarkersOnly) {
  const std::string mine = qz_marker_text(kVersion, qz_crc_text(0x12abcdef));
  struct Case {
    std::string text;
    int len;
    unsigned long crc;
    int expected;
  };
  // In mine the checksum starts at index 44 and the text is 54 long. A len of 54 just admits it,
  // as 54 - 10 = 44, while 45 gives 35 and hides it. A checksum of zeros still counts as one and
  // fails against 0x5. The "cmp" texts need no matching checksum: four non-empty version parts
  // pass and two do not.
  const std::vector<Case> cases = {
      {mine, 1024, 0x12abcdef, 1},
      {mine, 1024, 0x12abcdee, 0},                    // another table: not ours
      {"optimized by kestrova", 1024, 7, 1},          // no checksum at all
      {std::string(KESTROVA_LONG_MARKER_TEXT) + " " + kVersion + " 0x00000000", 1024, 0x5, 0},
      {mine, 45, 0x12abcdef, 0},                      // checksum starts past len - 10
      {mine, 54, 0x12abcdef, 1},
      {std::string("cmp") + kVersion + "q0 0x00000001", 1024, 0x99, 1},
      {"cmp1.2", 1024, 0, 0},
      {"cmp1..2...3.4", 1024, 0, 1},                   // empty parts do not count
      {"plain comment", 1024, 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(recognised(c.text, c.len, c.crc), c.expected) << c.text;
}

TEST(ProductMarker, SuppressedOnlyByTheValueOne) {
  // "01" suppresses the marker just as "1" does, so the value is not compared as literal text. A
  // null pointer stands for an unset variable.
  const std::vector<std::pair<const char*, bool>> cases = {{nullptr, false}, {"1", true}, {"2", false}, {"01", true}, {"x", false}};
  for (const auto& [value, suppressed] : cases) {
    // The environment is shared by the whole process, so the unset case must clear what an earlier
    // case or the caller left there.
    if (value) ::setenv("ZELK_REMOVE_COM_MARKER", value, 1);
    else ::unsetenv("ZELK_REMOVE_COM_MARKER");
    EXPECT_EQ(qz_marker_suppressed_by_env(), suppressed) << (value ? value : "(unset)");
  }
  ::unsetenv("ZELK_REMOVE_COM_MARKER");
}

// An Exif APP1 payload with IFD0 holding the given entries (tag, value).
Bytes exif_payload(bool little, std::vector<std::pair<int, int>> entries, std::uint32_t ifd = 8) {
  Bytes p = {'E', 'x', 'i', 'f', 0, 0};
  // Writes in the byte order under test: tag 274 is 0x0112, stored as 12 01 in little-endian and
  // 01 12 in big-endian.
  auto u16 = [&](unsigned v) {
    if (little) p.insert(p.end(), {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)});
    else p.insert(p.end(), {static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)});
  };
  auto u32 = [&](std::uint32_t v) {
    if (little) { u16(v & 0xFFFF); u16(v >> 16); } else { u16(v >> 16); u16(v & 0xFFFF); }
  };
  const unsigned char mark = little ? 'I' : 'M';
  p.insert(p.end(), {mark, mark});
  u16(42);
  // Offsets count from the byte-order mark at payload byte 6, so 8 points to byte 14, where the
  // entry count follows. Another ifd value changes just this field; the entries stay in place,
  // which makes a misleading offset.
  u32(ifd);
  u16(static_cast<unsigned>(entries.size()));
  for (auto [tag, value] : entries) {
    u16(static_cast<unsigned>(tag));
    // Type 3 is a 16-bit value and the count is 1. Such a value fills the first half of the 4-byte
    // value field in either byte order, so the zero padding comes after it.
    u16(3);
    u32(1);
    u16(static_cast<unsigned>(value));
    u16(0);
  }
  u32(0);
  return p;
}

// The read must succeed even when the Exif data is damaged; a problem there shows up as
// orientation 0 and not as an error status.
int orientation_of(const Bytes& data) {
  qz_img_info_rec info;
  EXPECT_EQ(qz_img_info_from_buffer(data.data(), data.size(), info), 0);
  return info.orientation;
}

TEST(ExifOrientation, ReadsOnlyTheFirstApp1AndTrustsNoOffset) {
  const Bytes frame = test::sof0(64, 48);
  struct Case {
    std::string name;
    Bytes data;
    int orientation;
  };
  // The entry-count case sets payload byte 15, the low byte of the big-endian count, which turns 1
  // into 255 entries. The last case cuts the two EOI bytes and expects 0 although the Exif data is
  // whole.
  const std::vector<Case> cases = {
      {"big-endian 6", test::jpeg({test::segment(0xE1, exif_payload(false, {{274, 6}})), frame}), 6},
      {"little-endian 8, last entry wins",
       test::jpeg({test::segment(0xE1, exif_payload(true, {{274, 3}, {256, 9}, {274, 8}})), frame}), 8},
      {"no orientation tag", test::jpeg({test::segment(0xE1, exif_payload(true, {{256, 9}})), frame}), 0},
      {"not Exif", test::jpeg({test::segment(0xE1, test::text_payload("http://ns.adobe.com/xap/1.0/ and more")), frame}), 0},
      {"XMP before Exif",
       test::jpeg({test::segment(0xE1, test::text_payload("http://ns.adobe.com/xap/1.0/ and more")),
                   test::segment(0xE1, exif_payload(false, {{274, 6}})), frame}),
       0},
      {"IFD offset past the end", test::jpeg({test::segment(0xE1, exif_payload(false, {{274, 6}}, 0xFFFFFFF0)), frame}), 0},
      {"entry count past the end",
       test::jpeg({test::segment(0xE1, [] { Bytes p = exif_payload(false, {{274, 6}}); p[15] = 0xFF; return p; }()), frame}), 0},
      {"no end of image", [&] { Bytes d = test::jpeg({test::segment(0xE1, exif_payload(false, {{274, 6}})), frame}); d.resize(d.size() - 2); return d; }(), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(orientation_of(c.data), c.orientation) << c.name;

  std::size_t offset = 0;
  std::uint16_t length = 0;
  EXPECT_EQ(get_exif_from_jpeg(nullptr, 0, offset, length), PARSE_EXIF_ERROR_NO_JPEG);
  int orientation = 0;
  // The signature, the number 42 and the offset 8 are all in order, so the byte-order mark "XY" is
  // the one thing left to refuse.
  const Bytes weird = {'E', 'x', 'i', 'f', 0, 0, 'X', 'Y', 0, 42, 0, 0, 0, 8};
  EXPECT_EQ(get_exif_orientation(weird.data(), weird.size(), orientation), PARSE_EXIF_ERROR_UNKNOWN_BYTEALIGN);
}

TEST(ImageInfo, RecognisesAMarkerThatALaterShorterCommentCovers) {
  std::array<std::uint16_t, 64> table;
  table.fill(3);
  // All 64 entries are equal, so zigzag and natural order give the same table, and the checksum of
  // table matches the one read from the file.
  Bytes dqt = {0};
  for (int k = 0; k < 64; ++k) dqt.push_back(3);
  const std::string marker = qz_marker_text(kVersion, qz_crc_text(quant_table_checksum(table.data())));
  // The second comment is five bytes with no closing zero and comes after the marker; the marker
  // must still be reported.
  const Bytes data = test::jpeg({test::segment(0xDB, dqt), test::segment(0xFE, test::text_payload(marker)),
                                 test::segment(0xFE, test::text_payload("short", false)), test::sof0(4000, 3000)});
  qz_img_info_rec info;
  ASSERT_EQ(qz_img_info_from_buffer(data.data(), data.size(), info), 0);
  EXPECT_EQ(info.marker, 1);
  EXPECT_EQ(info.width, 4000);
  EXPECT_EQ(info.height, 3000);
  // 4000 x 3000 is 12,000,000 pixels, so a megapixel here is a million and not 1024 x 1024.
  EXPECT_FLOAT_EQ(info.megapixels, 12.0f);
}

}  // namespace
}  // namespace qz
