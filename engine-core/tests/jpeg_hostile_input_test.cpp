// Every reader over every truncation and many corruptions of a file rich in
// metadata. Run under the sanitizers, this is what shows that no length,
// offset or count read from a file reaches outside its buffer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "engine-core/jpeg/completeness.h"
#include "engine-core/jpeg/exif.h"
#include "engine-core/jpeg/exif_orientation.h"
#include "engine-core/jpeg/exif_thumbnail.h"
#include "engine-core/jpeg/frame.h"
#include "engine-core/jpeg/icc_profile.h"
#include "engine-core/jpeg/jfif_thumbnail.h"
#include "engine-core/jpeg/product_marker.h"
#include "engine-core/jpeg/segments.h"
#include "engine-core/jpeg/transplant.h"
#include "engine-core/tests/jpeg_fixtures.h"

namespace kestrova {
namespace {

using namespace jpeg_fixtures;

Bytes rich_jpeg() {
  const Bytes exif = exif_app1(false, {{0x010F, 2, 6, 0x40}, {0x0100, 3, 1, 64}, {0x0112, 3, 1, 6}},
                               std::vector<TiffEntry>{{0xA002, 4, 1, 64}, {0xA003, 3, 1, 48}});
  return tiny_jpeg(segment(0xE0, bytes("JFIF")) + exif + icc_chunk(2, 2, bytes("profile-b")) +
                   icc_chunk(1, 2, bytes("profile-a")) + mpf_segment() + adobe(1) + com("Optimized by Kestrova"));
}

// Exif as a camera writes it: IFD0 (with a value stored apart), the Exif
// sub-directory, and IFD1 with a tag that shares IFD0's value, its
// resolution and a JPEG thumbnail at the end of the segment.
Bytes camera_jpeg() {
  constexpr bool le = true;
  const Bytes thumbnail = tiny_jpeg(com("old"), 16, 12);
  const Bytes tiff = bytes("II") + u16(42, le) + u32(8, le) +
                     tiff_directory({{0x010F, 2, 6, 50}, {0x0112, 3, 1, 6}, {0x8769, 4, 1, 56}}, le, 74) +
                     bytes(std::string_view("Maker\0", 6)) + tiff_directory({{0xA002, 4, 1, 64}}, le) +
                     tiff_directory({{0x0103, 3, 1, 6},
                                     {0x0110, 2, 6, 50},
                                     {0x011A, 5, 1, 140},
                                     {0x0201, 4, 1, 148},
                                     {0x0202, 4, 1, static_cast<std::uint32_t>(thumbnail.size())}},
                                    le) +
                     u32(72, le) + u32(1, le) + thumbnail;
  return tiny_jpeg(segment(0xE1, bytes(std::string_view("Exif\0\0", 6)) + tiff) + com("note"));
}

// An older camera's JFIF segment with its own 2 x 1 RGB thumbnail, and a
// JFIF extension segment with a JPEG one.
Bytes jfif_jpeg() {
  const Bytes thumbnail = tiny_jpeg(com("old"), 16, 12);
  return tiny_jpeg(segment(0xE0, bytes(std::string_view("JFIF\0\1\2\0\0\1\0\1\2\1", 14)) + Bytes(6, 0x40)) +
                   segment(0xE0, bytes(std::string_view("JFXX\0\x10", 6)) + thumbnail) + com("note"));
}

// Checks the results hang together; the sanitizers check the reads.
void read_everything(const Bytes& input, const Bytes& good) {
  const OrErrorText<SegmentScan> scan = scan_segments(input);
  if (scan) {
    std::size_t previous_end = 2;
    for (const JpegSegment& s : scan->segments) {
      ASSERT_LE(previous_end, s.start);
      ASSERT_LE(s.start + 4, s.end);
      ASSERT_LE(s.end, input.size());
      ASSERT_EQ(input[s.start], 0xFF);
      ASSERT_EQ(input[s.start + 1], s.marker);
      previous_end = s.end;
      if (s.marker == jpeg_marker::kApp1) {
        const std::span<const std::uint8_t> app1 = segment_bytes(input, s);
        for (const ExifDirectory which : {ExifDirectory::ifd0, ExifDirectory::exif}) {
          const std::optional<ExifIfd> ifd = parse_exif_ifd(app1, which);
          if (!ifd) continue;
          for (const ExifEntry& e : ifd->entries) {
            ASSERT_LE(e.value_pos + 4, app1.size());
            (void)exif_value(app1, e, ifd->little_endian);
          }
        }
      }
    }
  }
  if (const std::optional<FrameInfo> frame = frame_info(input)) {
    ASSERT_GE(frame->components.size(), 1u);
    (void)subsampling_name(frame->components);
  }
  if (const std::optional<Bytes> profile = collect_icc_profile(input)) {
    ASSERT_LT(profile->size(), input.size());
  }
  (void)is_complete_jpeg(input);
  (void)exif_orientation(input);
  (void)has_product_marker(input);

  const TransplantOptions patch{true, 0xFFFFFFFF, 7, true, true};
  if (const OrErrorText<Bytes> out = transplant_metadata(input, good, patch)) {
    ASSERT_LE(out->size(), input.size() + good.size());
    ASSERT_TRUE(scan_segments(*out)) << "a transplant must give a walkable JPEG";
  }
  if (const OrErrorText<Bytes> out = transplant_metadata(good, input, patch)) {
    ASSERT_LE(out->size(), input.size() + good.size());
  }

  // A watermarked output: every Exif and JFIF extension thumbnail replaced
  // or taken out, so a thumbnail that a reader finds there is the new one,
  // and no JFIF segment keeps pixels of its own.
  (void)find_exif_thumbnail_in_jpeg(input);
  (void)find_jfxx_thumbnail_in_jpeg(input);
  static const Bytes fresh = tiny_jpeg({}, 16, 12);
  for (const Bytes& thumbnail : {fresh, Bytes{}}) {
    TransplantOptions marked{false, 0, 0, true, true};
    marked.replace_thumbnail = true;
    marked.thumbnail = thumbnail;
    if (const OrErrorText<Bytes> out = transplant_metadata(input, good, marked)) {
      const OrErrorText<SegmentScan> out_scan = scan_segments(*out);
      ASSERT_TRUE(out_scan) << "a transplant must give a walkable JPEG";
      for (const JpegSegment& s : out_scan->segments) {
        if (s.marker != jpeg_marker::kApp1) continue;
        if (const std::optional<ExifThumbnailFound> found = find_exif_thumbnail(segment_bytes(*out, s))) {
          ASSERT_FALSE(thumbnail.empty());
          ASSERT_EQ(found->long_side, 16u);
        }
      }
      if (const std::optional<std::uint32_t> jfxx = find_jfxx_thumbnail_in_jpeg(*out)) {
        ASSERT_FALSE(thumbnail.empty());
        ASSERT_EQ(*jfxx, 16u);
      }
      for (const JpegSegment& s : out_scan->segments) {
        const std::span<const std::uint8_t> payload = segment_payload(*out, s);
        if (s.marker != jpeg_marker::kApp0 || payload.size() < 14 || std::memcmp(payload.data(), "JFIF", 5) != 0)
          continue;
        ASSERT_EQ(payload.size(), 14u);
        ASSERT_EQ(payload[12] | payload[13], 0);
      }
    }
  }
}

const std::vector<Bytes>& good_files() {
  static const std::vector<Bytes> files = {rich_jpeg(), camera_jpeg(), jfif_jpeg()};
  return files;
}

TEST(HostileInput, EveryTruncationIsReadSafely) {
  for (const Bytes& good : good_files()) {
    for (std::size_t length = 0; length <= good.size(); ++length) {
      SCOPED_TRACE(length);
      read_everything(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length)), good);
    }
  }
}

TEST(HostileInput, EveryByteChangedIsReadSafely) {
  for (const Bytes& good : good_files()) {
  for (std::size_t at = 0; at < good.size(); ++at) {
    for (const std::uint8_t value : {0x00, 0x01, 0x7F, 0x80, 0xFE, 0xFF}) {
      Bytes changed = good;
      changed[at] = value;
      SCOPED_TRACE(testing::Message() << "byte " << at << " = " << int{value});
      read_everything(changed, good);
    }
  }
  }
}

// Several bytes at once reach states one change cannot, such as a directory
// count and an offset both large. A fixed seed keeps failures repeatable.
TEST(HostileInput, ScatteredChangesAreReadSafely) {
  for (const Bytes& good : good_files()) {
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  const auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (int round = 0; round < 4000; ++round) {
    Bytes changed = good;
    const std::size_t changes = 1 + next() % 6;
    for (std::size_t i = 0; i < changes; ++i) changed[next() % changed.size()] = static_cast<std::uint8_t>(next());
    SCOPED_TRACE(round);
    read_everything(changed, good);
  }
  }
}

}  // namespace
}  // namespace kestrova
