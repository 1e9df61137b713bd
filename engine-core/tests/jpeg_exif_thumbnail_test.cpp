// The Exif thumbnail's replacement and removal on segments laid out by hand
// as cameras write them, read back with the engine's own directory reader;
// the camera-file tests read the results with exiftool as well.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "engine-core/jpeg/exif.h"
#include "engine-core/jpeg/exif_thumbnail.h"
#include "engine-core/jpeg/segments.h"
#include "engine-core/jpeg/transplant.h"
#include "engine-core/tests/jpeg_fixtures.h"

namespace kestrova {
namespace {

using namespace jpeg_fixtures;

// A small JPEG with a frame header and a text that can be looked for.
Bytes thumbnail_jpeg(std::uint32_t width, std::uint32_t height, std::string_view text) {
  return tiny_jpeg(com(text), width, height);
}

enum class ThumbnailKind { jpeg, strips, none, link_outside };

struct CameraExifShape {
  bool le = false;
  ThumbnailKind kind = ThumbnailKind::jpeg;
  // A maker note placed after the thumbnail, where nothing may be cut.
  bool maker_note_last = false;
  // A JPEG thumbnail's directory also says what the main picture's IFD0
  // says: Make (out of line), Model (in its field), Orientation, and the
  // thumbnail's own width, which a new thumbnail makes wrong.
  bool ifd1_tags = false;
  // The second directory's entry count runs past the segment's end.
  bool ifd1_count_past_end = false;
};

struct CameraExif {
  Bytes segment;             // the APP1, from its 0xFF
  std::size_t ifd1_at = 0;   // in the segment; where the thumbnail's bytes begin
  Bytes old_thumbnail;       // the thumbnail's bytes
  Bytes maker_note;
};

// TIFF data built in order, offsets counted from the TIFF header.
class Tiff {
 public:
  explicit Tiff(bool le) : le_(le) { data_ = bytes(le ? "II" : "MM") + u16(42, le) + u32(8, le); }
  std::uint32_t at() const { return static_cast<std::uint32_t>(data_.size()); }
  void add(const Bytes& b) { data_ = data_ + b; }
  void directory(const std::vector<TiffEntry>& entries, std::uint32_t next) {
    add(u16(static_cast<std::uint32_t>(entries.size()), le_));
    for (const TiffEntry& e : entries) add(tiff_entry(e, le_));
    add(u32(next, le_));
  }
  static constexpr std::uint32_t size_of(std::size_t entries) {
    return 2 + 12 * static_cast<std::uint32_t>(entries) + 4;
  }
  Bytes rational(std::uint32_t n, std::uint32_t d) const { return u32(n, le_) + u32(d, le_); }
  const Bytes& data() const { return data_; }

 private:
  bool le_;
  Bytes data_;
};

CameraExif camera_exif(const CameraExifShape& shape) {
  const bool le = shape.le;
  CameraExif out;
  out.old_thumbnail = thumbnail_jpeg(160, 120, "old clean picture");
  out.maker_note = bytes("MAKERNOTE-DATA-0123456789");
  const Bytes make = bytes(std::string_view("Fixture Cam\0", 12));

  Tiff t(le);
  const std::uint32_t ifd0 = 8;
  const std::uint32_t ifd0_values = ifd0 + Tiff::size_of(7);
  const std::uint32_t exif_ifd = ifd0_values + 12 + 16;
  const std::uint32_t gps_ifd = exif_ifd + Tiff::size_of(3);
  const std::uint32_t ifd1 = gps_ifd + Tiff::size_of(1) + (shape.maker_note_last ? 0 : 26);
  const std::uint32_t note_at = shape.maker_note_last ? 0 : gps_ifd + Tiff::size_of(1);
  const bool strips = shape.kind == ThumbnailKind::strips;
  const bool tags = shape.ifd1_tags && !strips;
  const std::uint32_t ifd1_entries = strips ? 5 : tags ? 10 : 6;
  const std::uint32_t ifd1_values = ifd1 + Tiff::size_of(ifd1_entries);
  const Bytes thumbnail_make = bytes(std::string_view("ThumbCam\0\0", 10));  // 9 bytes and a pad
  const std::uint32_t thumb_at = ifd1_values + 16 + (tags ? 10 : 0);
  const std::uint32_t after_thumb = thumb_at + static_cast<std::uint32_t>(out.old_thumbnail.size());
  const std::uint32_t note = shape.maker_note_last ? after_thumb + (after_thumb % 2) : note_at;

  std::uint32_t link = 0;
  if (shape.kind == ThumbnailKind::jpeg || strips) link = ifd1;
  if (shape.kind == ThumbnailKind::link_outside) link = 0x7FFF0000;
  t.directory({{0x010F, 2, 12, ifd0_values},
               {0x0112, 3, 1, 6},
               {0x011A, 5, 1, ifd0_values + 12},
               {0x011B, 5, 1, ifd0_values + 20},
               {0x0128, 3, 1, 2},
               {0x8769, 4, 1, exif_ifd},
               {0x8825, 4, 1, gps_ifd}},
              link);
  t.add(make + t.rational(300, 1) + t.rational(300, 1));
  t.directory({{0x927C, 7, static_cast<std::uint32_t>(out.maker_note.size()), note},
               {0xA002, 4, 1, 4000},
               {0xA003, 4, 1, 3000}},
              0);
  t.directory({{0x0000, 1, 4, 0x02030000}}, 0);
  if (!shape.maker_note_last) t.add(out.maker_note + Bytes{0});
  const bool with_ifd1 = shape.kind == ThumbnailKind::jpeg || strips;
  if (with_ifd1) {
    out.ifd1_at = kTiffStart + t.at();
    if (strips) {
      t.directory({{0x0103, 3, 1, 1},
                   {0x0111, 4, 1, thumb_at},
                   {0x0117, 4, 1, static_cast<std::uint32_t>(out.old_thumbnail.size())},
                   {0x011A, 5, 1, ifd1_values},
                   {0x011B, 5, 1, ifd1_values + 8}},
                  0);
    } else {
      std::vector<TiffEntry> entries = {{0x0103, 3, 1, 6},
                                        {0x011A, 5, 1, ifd1_values},
                                        {0x011B, 5, 1, ifd1_values + 8},
                                        {0x0128, 3, 1, 2},
                                        {0x0201, 4, 1, thumb_at},
                                        {0x0202, 4, 1, static_cast<std::uint32_t>(out.old_thumbnail.size())}};
      if (tags) {
        const std::uint32_t model = le ? 0x00394354 : 0x54433900;  // "TC9" and its NUL, as stored
        entries.insert(entries.begin() + 1,
                       {{0x010F, 2, 9, ifd1_values + 16}, {0x0110, 2, 4, model}, {0x0112, 3, 1, 6}});
        entries.insert(entries.begin(), {0x0100, 4, 1, 160});
      }
      t.directory(entries, 0);
    }
    t.add(t.rational(180, 1) + t.rational(180, 1) + (tags ? thumbnail_make : Bytes{}) + out.old_thumbnail);
  }
  if (shape.maker_note_last) {
    if (t.at() % 2) t.add({0});
    EXPECT_TRUE(!with_ifd1 || t.at() == note);
    t.add(out.maker_note);
  }
  out.segment = segment(0xE1, bytes(std::string_view("Exif\0\0", 6)) + t.data());
  if (shape.ifd1_count_past_end) {
    const Bytes count = u16(0xFFFF, le);
    std::copy(count.begin(), count.end(), out.segment.begin() + static_cast<std::ptrdiff_t>(out.ifd1_at));
  }
  return out;
}

bool contains(const Bytes& haystack, const Bytes& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

std::uint32_t link_of(const Bytes& app1, bool le) {
  const std::optional<ExifIfd> ifd0 = parse_exif_ifd(app1, ExifDirectory::ifd0);
  EXPECT_TRUE(ifd0);
  if (!ifd0) return 0;
  const std::uint32_t offset = *read_tiff_u32(app1, 14, le);
  return read_tiff_u32(app1, kTiffStart + offset + 2 + 12 * ifd0->entries.size(), le).value_or(0xFFFFFFFF);
}

// What a reader finds of the thumbnail: IFD1's tags in order and the bytes
// its offset and length locate.
struct ReadThumbnail {
  std::vector<std::uint16_t> tags;
  Bytes jpeg;
  Bytes x_resolution;
};

ReadThumbnail read_thumbnail(const Bytes& app1, bool le) {
  ReadThumbnail read;
  const std::uint32_t link = link_of(app1, le);
  const std::optional<std::vector<ExifEntry>> ifd1 = read_ifd(app1, le, link);
  EXPECT_TRUE(ifd1);
  if (!ifd1) return read;
  std::optional<std::uint32_t> offset, length;
  for (const ExifEntry& e : *ifd1) {
    read.tags.push_back(e.tag);
    if (e.tag == 0x0201) offset = exif_value(app1, e, le);
    if (e.tag == 0x0202) length = exif_value(app1, e, le);
    if (e.tag == 0x011A) {
      const std::uint32_t at = kTiffStart + read_tiff_u32(app1, e.value_pos, le).value_or(0);
      if (at + 8 <= app1.size()) read.x_resolution.assign(app1.begin() + at, app1.begin() + at + 8);
    }
  }
  EXPECT_TRUE(offset && length);
  if (offset && length && kTiffStart + *offset + *length <= app1.size())
    read.jpeg.assign(app1.begin() + kTiffStart + *offset, app1.begin() + kTiffStart + *offset + *length);
  return read;
}

void expect_length_field_true(const Bytes& app1) {
  ASSERT_GE(app1.size(), 4u);
  EXPECT_EQ((app1[2] << 8 | app1[3]) + 2u, app1.size());
}

// Make (out of line, at an even offset), Model (in its field) and
// Orientation as the fixture's second directory had them.
void expect_kept_thumbnail_tags(const Bytes& app1, bool le) {
  const std::optional<std::vector<ExifEntry>> ifd1 = read_ifd(app1, le, link_of(app1, le));
  ASSERT_TRUE(ifd1);
  for (const ExifEntry& e : *ifd1) {
    if (e.tag == 0x010F) {
      EXPECT_EQ(e.count, 9u);
      const std::uint32_t at = kTiffStart + read_tiff_u32(app1, e.value_pos, le).value_or(0);
      ASSERT_LE(at + 9, app1.size());
      EXPECT_EQ(Bytes(app1.begin() + at, app1.begin() + at + 9), bytes(std::string_view("ThumbCam\0", 9)));
      EXPECT_EQ((at - kTiffStart) % 2, 0u) << "values start at even offsets";
    }
    if (e.tag == 0x0110) {
      EXPECT_EQ(Bytes(app1.begin() + e.value_pos, app1.begin() + e.value_pos + 4), bytes(std::string_view("TC9\0", 4)));
    }
    if (e.tag == 0x0112) {
      EXPECT_EQ(exif_value(app1, e, le), 6u);
    }
  }
}

// With `ifd1_tags`, the new second directory also keeps what the old one
// said beside its thumbnail (Make, Model, Orientation), values out of line
// included, and drops what described the old picture's bytes (its width).
TEST(ExifThumbnail, ReplacesTheThumbnailInBothByteOrders) {
  for (const bool le : {true, false}) {
    for (const auto& [note_last, tags] : std::vector<std::pair<bool, bool>>{{false, false}, {true, false},
                                                                            {false, true}, {true, true}}) {
      SCOPED_TRACE(testing::Message() << (le ? "II" : "MM") << (note_last ? ", maker note last" : "")
                                      << (tags ? ", IFD1 with more tags" : ""));
      const CameraExif source = camera_exif({le, ThumbnailKind::jpeg, note_last, tags});
      const Bytes fresh = thumbnail_jpeg(160, 107, "marked picture");
      const ThumbnailEdit edit = replace_exif_thumbnail(source.segment, fresh);
      ASSERT_EQ(edit.kind, ThumbnailEditKind::replaced);
      expect_length_field_true(edit.segment);
      EXPECT_FALSE(contains(edit.segment, bytes("old clean picture")));

      const ReadThumbnail read = read_thumbnail(edit.segment, le);
      if (tags) {
        EXPECT_EQ(read.tags, (std::vector<std::uint16_t>{0x0103, 0x010F, 0x0110, 0x0112, 0x011A, 0x011B, 0x0128,
                                                         0x0201, 0x0202}));
        expect_kept_thumbnail_tags(edit.segment, le);
      } else {
        EXPECT_EQ(read.tags, (std::vector<std::uint16_t>{0x0103, 0x011A, 0x011B, 0x0128, 0x0201, 0x0202}));
      }
      EXPECT_EQ(read.jpeg, fresh);
      EXPECT_EQ(read.x_resolution, u32(180, le) + u32(1, le)) << "the old thumbnail's resolution is kept";
      EXPECT_EQ(find_exif_thumbnail(edit.segment)->long_side, 160u);

      // Everything before the old thumbnail stays where it was, but the link.
      const std::size_t link_at = kTiffStart + 8 + 2 + 7 * 12;
      EXPECT_TRUE(std::equal(source.segment.begin() + 4, source.segment.begin() + link_at, edit.segment.begin() + 4));
      EXPECT_TRUE(contains(edit.segment, source.maker_note));
      if (!note_last) {
        // The old one ended the segment and is cut off; the new one follows
        // at the next even TIFF offset (with three more entries and Make's
        // 9 bytes and a pad when the tags are kept).
        EXPECT_EQ(edit.segment.size(), source.ifd1_at + 78 + 16 + fresh.size() + (tags ? 3 * 12 + 10 : 0));
      } else {
        EXPECT_GT(edit.segment.size(), source.segment.size());
      }
    }
  }
}

// The new directory's resolution: the old thumbnail's, else the main
// picture's, else 72 dots per inch.
TEST(ExifThumbnail, TakesTheResolutionFromTheOldThumbnailThenTheMainPicture) {
  for (const bool le : {true, false}) {
    SCOPED_TRACE(le ? "II" : "MM");
    const CameraExif source = camera_exif({le, ThumbnailKind::jpeg, false});
    // An XResolution entry made a LONG no longer holds a resolution.
    const auto spoil = [le](Bytes& segment, std::size_t entry_at) {
      const Bytes type = u16(4, le);
      std::copy(type.begin(), type.end(), segment.begin() + static_cast<std::ptrdiff_t>(entry_at + 2));
    };
    const std::size_t ifd0_x = kTiffStart + 8 + 2 + 12 * 2;
    const std::size_t ifd1_x = source.ifd1_at + 2 + 12 * 1;
    Bytes no_own = source.segment;
    spoil(no_own, ifd1_x);
    Bytes none = no_own;
    spoil(none, ifd0_x);
    const Bytes fresh = thumbnail_jpeg(160, 107, "marked picture");
    EXPECT_EQ(read_thumbnail(replace_exif_thumbnail(no_own, fresh).segment, le).x_resolution,
              u32(300, le) + u32(1, le));
    EXPECT_EQ(read_thumbnail(replace_exif_thumbnail(none, fresh).segment, le).x_resolution,
              u32(72, le) + u32(1, le));
  }
}

TEST(ExifThumbnail, RemovesTheThumbnailWhenNoneIsGivenOrItDoesNotFit) {
  struct Case {
    const char* name;
    ThumbnailKind kind;
    bool note_last;
    Bytes thumbnail;
  };
  const std::vector<Case> cases = {
      {"none given", ThumbnailKind::jpeg, false, {}},
      {"none given, maker note last", ThumbnailKind::jpeg, true, {}},
      {"too large for the segment", ThumbnailKind::jpeg, false, Bytes(65500, 0xAB)},
      {"uncompressed strips", ThumbnailKind::strips, false, {}},
      {"uncompressed strips, maker note last", ThumbnailKind::strips, true, {}},
  };
  for (const bool le : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << (le ? " II" : " MM"));
      const CameraExif source = camera_exif({le, c.kind, c.note_last});
      const ThumbnailEdit edit = replace_exif_thumbnail(source.segment, c.thumbnail);
      ASSERT_EQ(edit.kind, ThumbnailEditKind::removed);
      expect_length_field_true(edit.segment);
      EXPECT_EQ(link_of(edit.segment, le), 0u);
      EXPECT_FALSE(contains(edit.segment, bytes("old clean picture")));
      EXPECT_FALSE(find_exif_thumbnail(edit.segment));
      EXPECT_TRUE(contains(edit.segment, source.maker_note));
      // Cut off when it ended the segment, zeroed in place otherwise.
      EXPECT_EQ(edit.segment.size(), c.note_last ? source.segment.size() : source.ifd1_at);
      EXPECT_TRUE(parse_exif_ifd(edit.segment, ExifDirectory::exif));
    }
  }
}

// A second directory whose entry count runs past the segment cannot be
// read, but the thumbnail behind it is still there for anyone who looks:
// everything from that directory on that nothing else owns goes.
TEST(ExifThumbnail, TakesOutTheThumbnailBehindAnUnreadableSecondDirectory) {
  for (const bool le : {true, false}) {
    for (const bool note_last : {false, true}) {
      for (const bool with_new : {true, false}) {
        SCOPED_TRACE(testing::Message() << (le ? "II" : "MM") << (note_last ? ", maker note last" : "")
                                        << (with_new ? ", replaced" : ", removed"));
        const CameraExif source = camera_exif({le, ThumbnailKind::jpeg, note_last, false, true});
        ASSERT_FALSE(read_ifd(source.segment, le, source.ifd1_at - kTiffStart));
        const Bytes fresh = with_new ? thumbnail_jpeg(160, 107, "marked picture") : Bytes{};
        const ThumbnailEdit edit = replace_exif_thumbnail(source.segment, fresh);
        ASSERT_EQ(edit.kind, with_new ? ThumbnailEditKind::replaced : ThumbnailEditKind::removed);
        expect_length_field_true(edit.segment);
        EXPECT_FALSE(contains(edit.segment, bytes("old clean picture")));
        EXPECT_TRUE(contains(edit.segment, source.maker_note));
        const std::size_t link_at = kTiffStart + 8 + 2 + 7 * 12;
        EXPECT_TRUE(std::equal(source.segment.begin() + 4, source.segment.begin() + link_at, edit.segment.begin() + 4))
            << "everything before the second directory stays where it was, but the link";
        EXPECT_TRUE(parse_exif_ifd(edit.segment, ExifDirectory::exif));
        if (with_new) {
          const ReadThumbnail read = read_thumbnail(edit.segment, le);
          EXPECT_EQ(read.jpeg, fresh);
          EXPECT_EQ(read.tags, (std::vector<std::uint16_t>{0x0103, 0x011A, 0x011B, 0x0128, 0x0201, 0x0202}));
        } else {
          EXPECT_EQ(link_of(edit.segment, le), 0u);
        }
        if (!note_last) {
          EXPECT_EQ(edit.segment.size(), with_new ? source.ifd1_at + 78 + 16 + fresh.size() : source.ifd1_at);
        }
      }
    }
  }
}

TEST(ExifThumbnail, LeavesSegmentsWithoutAThumbnailAndReportsUnreadableOnes) {
  const CameraExif plain = camera_exif({false, ThumbnailKind::none, false});
  EXPECT_FALSE(find_exif_thumbnail(plain.segment));
  EXPECT_EQ(replace_exif_thumbnail(plain.segment, thumbnail_jpeg(160, 120, "x")).kind, ThumbnailEditKind::unchanged);

  const Bytes xmp = segment(0xE1, bytes("http://ns.adobe.com/xap/1.0/") + Bytes{0} + bytes("<x/>"));
  EXPECT_EQ(replace_exif_thumbnail(xmp, {}).kind, ThumbnailEditKind::unchanged);

  // A link no reader can follow: only the link goes.
  const CameraExif outside = camera_exif({true, ThumbnailKind::link_outside, false});
  ASSERT_TRUE(find_exif_thumbnail(outside.segment));
  EXPECT_EQ(find_exif_thumbnail(outside.segment)->long_side, 0u);
  const ThumbnailEdit unlinked = replace_exif_thumbnail(outside.segment, {});
  ASSERT_EQ(unlinked.kind, ThumbnailEditKind::removed);
  Bytes expected = outside.segment;
  std::fill_n(expected.begin() + kTiffStart + 8 + 2 + 7 * 12, 4, 0);
  EXPECT_EQ(unlinked.segment, expected);

  // IFD0 past the segment's end, and a TIFF header of neither byte order.
  Bytes far = plain.segment;
  far[14] = far[15] = 0x7F;
  EXPECT_EQ(replace_exif_thumbnail(far, {}).kind, ThumbnailEditKind::unreadable);
  Bytes odd = plain.segment;
  odd[10] = 'X';
  EXPECT_EQ(replace_exif_thumbnail(odd, {}).kind, ThumbnailEditKind::unreadable);
}

TEST(ExifThumbnail, FindsTheFirstThumbnailOfAJpegAndItsSize) {
  const CameraExif source = camera_exif({true, ThumbnailKind::jpeg, false});
  const CameraExif plain = camera_exif({true, ThumbnailKind::none, false});
  EXPECT_EQ(find_exif_thumbnail_in_jpeg(tiny_jpeg(plain.segment + source.segment))->long_side, 160u);
  EXPECT_FALSE(find_exif_thumbnail_in_jpeg(tiny_jpeg(plain.segment)));
  EXPECT_FALSE(find_exif_thumbnail_in_jpeg(Bytes{0xFF, 0xD8, 0x00}));
}

TEST(ExifThumbnail, TransplantReplacesTheThumbnailOfEveryExifSegmentOnlyWhenAsked) {
  const CameraExif camera = camera_exif({false, ThumbnailKind::jpeg, false});
  Bytes damaged = camera_exif({true, ThumbnailKind::jpeg, false}).segment;
  damaged[14] = damaged[15] = 0x7F;
  const Bytes xmp = segment(0xE1, bytes("http://ns.adobe.com/xap/1.0/") + Bytes{0} + bytes("<x/>"));
  const Bytes source = tiny_jpeg(camera.segment + xmp + damaged, 4000, 3000);
  const Bytes encoded = tiny_jpeg({}, 4000, 3000);
  const Bytes encoded_rest(encoded.begin() + 2, encoded.end());
  const Bytes fresh = thumbnail_jpeg(160, 120, "marked picture");

  TransplantOptions plain{false, 0, 0, true, true};
  EXPECT_EQ(*transplant_metadata(source, encoded, plain), kSoi + camera.segment + xmp + damaged + encoded_rest);

  TransplantOptions marked = plain;
  marked.replace_thumbnail = true;
  marked.thumbnail = fresh;
  const Bytes replaced = replace_exif_thumbnail(camera.segment, fresh).segment;
  EXPECT_EQ(*transplant_metadata(source, encoded, marked), kSoi + replaced + xmp + encoded_rest)
      << "the damaged Exif segment is left out whole";

  marked.thumbnail = {};
  const Bytes removed = replace_exif_thumbnail(camera.segment, {}).segment;
  EXPECT_EQ(*transplant_metadata(source, encoded, marked), kSoi + removed + xmp + encoded_rest);
}

}  // namespace
}  // namespace kestrova
