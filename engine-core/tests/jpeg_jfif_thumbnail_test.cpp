// The thumbnails of JFIF's APP0 segments: the JFIF segment's own pixels and
// the extension segment's JPEG, palette or RGB thumbnail, found, replaced
// and taken out as a watermarked output needs.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "engine-core/jpeg/jfif_thumbnail.h"
#include "engine-core/jpeg/transplant.h"
#include "engine-core/tests/jpeg_fixtures.h"

namespace kestrova {
namespace {

using namespace jpeg_fixtures;

// JFIF 1.02, dots per inch, 300 x 300, and a thumbnail of w x h RGB pixels.
Bytes jfif_app0(std::uint8_t w, std::uint8_t h) {
  // The literal needs its explicit length because of the zero inside it. Its last four bytes are
  // 0x012C twice, which is 300, and w and h complete a 14-byte header. Pixels follow at three
  // bytes each: 4 x 3 gives 36 bytes, and 0 x 0 leaves just the header.
  return segment(0xE0, bytes(std::string_view("JFIF\0\1\2\1\1\x2c\1\x2c", 12)) + Bytes{w, h} +
                           Bytes(3u * w * h, 0x5A));
}

Bytes jfxx_app0(std::uint8_t code, const Bytes& thumbnail) {
  // The code byte tells which kind of thumbnail follows. For the palette and RGB kinds the caller
  // must begin `thumbnail` with the width and height bytes; a JPEG carries its own size.
  return segment(0xE0, bytes(std::string_view("JFXX\0", 5)) + Bytes{code} + thumbnail);
}

// The comment text inside each picture lets a test search an output for traces of it, and the
// different long sides, 120 and 160, tell the two apart.
const Bytes kOldJpeg = tiny_jpeg(com("old clean picture"), 120, 90);
const Bytes kNewJpeg = tiny_jpeg(com("marked picture"), 160, 120);

TEST(JfifThumbnail, FindsTheFirstExtensionThumbnailAndItsSize) {
  struct Case {
    const char* name;
    Bytes metadata;
    std::optional<std::uint32_t> long_side;
  };
  // The expected number is the larger side: the palette case has 2 size bytes, 768 palette bytes
  // and one index byte for each of 40 x 64 pixels, giving 64. A thumbnail whose size can't be read
  // still counts as found and gives 0, which is not the same as nullopt.
  const std::vector<Case> cases = {
      {"JPEG thumbnail", jfif_app0(0, 0) + jfxx_app0(0x10, kOldJpeg), 120},
      {"palette thumbnail", jfif_app0(0, 0) + jfxx_app0(0x11, Bytes{40, 64} + Bytes(768 + 40 * 64, 1)), 64},
      {"RGB thumbnail", jfxx_app0(0x13, Bytes{80, 60} + Bytes(3 * 80 * 60, 1)), 80},
      {"damaged JPEG thumbnail", jfxx_app0(0x10, Bytes{0xFF, 0xD8}), 0},
      {"the first of two", jfxx_app0(0x13, Bytes{20, 10}) + jfxx_app0(0x10, kOldJpeg), 20},
      {"only JFIF's own", jfif_app0(4, 3), std::nullopt},
      {"none", jfif_app0(0, 0) + com("x"), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(find_jfxx_thumbnail_in_jpeg(tiny_jpeg(c.metadata)), c.long_side);
  }
  // The byte after SOI starts no marker, so the segment walk fails and nothing is found.
  EXPECT_EQ(find_jfxx_thumbnail_in_jpeg(Bytes{0xFF, 0xD8, 0x00}), std::nullopt);
}

TEST(JfifThumbnail, ReplacesExtensionThumbnailsAndTakesOutJfifsOwn) {
  const Bytes bare_jfif = jfif_app0(0, 0);
  struct Case {
    const char* name;
    Bytes app0;
    Bytes thumbnail;
    ThumbnailEditKind kind;
    Bytes segment;
  };
  // A new thumbnail shares the payload with the 6 bytes of "JFXX", zero and code. The payload
  // limit is 65533, so 65527 bytes just fit and 65528 do not, and then the old segment is dropped
  // rather than kept. The edit's segment is empty for both dropped and unchanged, so a caller has
  // to look at the kind.
  const std::vector<Case> cases = {
      {"JPEG extension", jfxx_app0(0x10, kOldJpeg), kNewJpeg, ThumbnailEditKind::replaced, jfxx_app0(0x10, kNewJpeg)},
      {"RGB extension", jfxx_app0(0x13, Bytes{2, 2} + Bytes(12, 7)), kNewJpeg, ThumbnailEditKind::replaced,
       jfxx_app0(0x10, kNewJpeg)},
      {"extension, no new thumbnail", jfxx_app0(0x10, kOldJpeg), {}, ThumbnailEditKind::dropped, {}},
      {"extension, too large a thumbnail", jfxx_app0(0x10, kOldJpeg), Bytes(65528, 1), ThumbnailEditKind::dropped, {}},
      {"extension, largest thumbnail", jfxx_app0(0x10, kOldJpeg), Bytes(65527, 1), ThumbnailEditKind::replaced,
       jfxx_app0(0x10, Bytes(65527, 1))},
      {"JFIF's own", jfif_app0(4, 3), kNewJpeg, ThumbnailEditKind::removed, bare_jfif},
      {"JFIF without thumbnail", bare_jfif, kNewJpeg, ThumbnailEditKind::unchanged, {}},
      {"JFIF too short to say", segment(0xE0, bytes(std::string_view("JFIF\0\1\2", 7))), kNewJpeg,
       ThumbnailEditKind::unchanged, {}},
      {"another APP0", segment(0xE0, bytes("AVI1") + Bytes(10, 0)), kNewJpeg, ThumbnailEditKind::unchanged, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ThumbnailEdit edit = replace_jfif_thumbnail(c.app0, c.thumbnail);
    EXPECT_EQ(edit.kind, c.kind);
    EXPECT_EQ(edit.segment, c.segment);
  }
  // Pixels after a JFIF header whose size bytes are 0 go too.
  Bytes padded = bare_jfif + Bytes(6, 0x5A);
  // Byte 3 is the low byte of the segment's length field. It goes from 16 to 22 without a carry,
  // so the six added bytes belong to the segment.
  padded[3] += 6;
  const ThumbnailEdit edit = replace_jfif_thumbnail(padded, {});
  EXPECT_EQ(edit.kind, ThumbnailEditKind::removed);
  EXPECT_EQ(edit.segment, bare_jfif);
}

bool contains_bytes(const Bytes& haystack, const Bytes& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

TEST(JfifThumbnail, TransplantReplacesThemOnlyWhenAsked) {
  const Bytes jfif = jfif_app0(2, 2);
  const Bytes jfxx = jfxx_app0(0x10, kOldJpeg);
  const Bytes source = tiny_jpeg(jfif + jfxx + com("note"), 1600, 1200);
  const Bytes encoded = tiny_jpeg({}, 1600, 1200);
  // The encoded file without its two SOI bytes, because the carried-over segments are expected
  // between SOI and the rest.
  const Bytes encoded_rest(encoded.begin() + 2, encoded.end());

  TransplantOptions plain{false, 0, 0, true, true};
  // Without replace_thumbnail both APP0 segments are carried over byte for byte, old pictures
  // included.
  EXPECT_EQ(*transplant_metadata(source, encoded, plain), kSoi + jfif + jfxx + com("note") + encoded_rest);

  TransplantOptions marked = plain;
  marked.replace_thumbnail = true;
  marked.thumbnail = kNewJpeg;
  const Bytes replaced = *transplant_metadata(source, encoded, marked);
  EXPECT_EQ(replaced, kSoi + jfif_app0(0, 0) + jfxx_app0(0x10, kNewJpeg) + com("note") + encoded_rest);
  EXPECT_FALSE(contains_bytes(replaced, bytes("old clean picture")));

  marked.thumbnail = {};
  // With an empty replacement the extension segment disappears whole, while the JFIF segment stays
  // as its bare 14-byte header.
  EXPECT_EQ(*transplant_metadata(source, encoded, marked), kSoi + jfif_app0(0, 0) + com("note") + encoded_rest);
}

}  // namespace
}  // namespace kestrova
