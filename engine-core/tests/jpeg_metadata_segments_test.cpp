/*
 * Checks the building of metadata-only JPEGs: SOI, then segments for Exif, XMP and ICC data, then
 * EOI. The tests go from the writing of one segment, through each kind of metadata with its size
 * limit, to the choice between a source's own metadata and a given profile. Data that cannot be
 * used is expected to be left out and flagged, with a valid empty JPEG still produced. ICC results
 * are also read back through collect_icc_profile, so writer and reader have to agree.
 */
#include "engine-core/jpeg/metadata_segments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine-core/jpeg/icc_profile.h"
#include "engine-core/jpeg/segments.h"
#include "engine-core/tests/jpeg_fixtures.h"

namespace kestrova {
namespace {

using namespace jpeg_fixtures;

// The smallest TIFF data used here, 14 bytes: byte order, 42, the offset 8 of the first directory,
// then a directory with no entries and no successor.
const Bytes kTiffBe = bytes("MM") + Bytes{0x00, 0x2A} + u32(8, false) + u16be(0) + u32(0, false);
// The length 29 counts the zero byte that ends the namespace; without it the header would not
// match.
const std::string_view kXmpNamespace{"http://ns.adobe.com/xap/1.0/\0", 29};

std::vector<JpegSegment> segments_of(const Bytes& jpeg) {
  const OrErrorText<SegmentScan> scan = scan_segments(jpeg);
  // EXPECT, since ASSERT cannot be used in a function that returns a value. After a failed scan
  // the list is empty, and the caller's check of the count stops the test before it uses the last
  // element.
  EXPECT_TRUE(scan && scan->complete);
  return scan ? scan->segments : std::vector<JpegSegment>{};
}

TEST(WriteSegment, RefusesPayloadsOverTheLimitWithoutWriting) {
  Bytes out = {0xAA};
  const Bytes half(40'000, 1);
  // Each part would fit alone, but together they are 80000 bytes, so the sum has to be checked
  // before the first byte is written.
  EXPECT_FALSE(write_segment(out, 0xE1, {half, half}));
  EXPECT_EQ(out, Bytes{0xAA});
  const Bytes exact(kMaxSegmentPayload - 3, 2);
  EXPECT_TRUE(write_segment(out, 0xE1, {bytes("abc"), exact}));
  EXPECT_EQ(out.size(), 1 + 4 + kMaxSegmentPayload);
  // The length field counts its own two bytes: the largest payload, 65533, is stored as 65535, or
  // FF FF.
  EXPECT_EQ(Bytes(out.begin() + 1, out.begin() + 5), (Bytes{0xFF, 0xE1, 0xFF, 0xFF}));
  EXPECT_FALSE(build_app1(Bytes(kMaxSegmentPayload + 1, 0)));
}

TEST(BuildMetadataSegments, FindsTheTiffDataInEveryExifForm) {
  const Bytes exif_header = bytes(std::string_view("Exif\0\0", 6));
  const Bytes expected = kSoi + segment(0xE1, exif_header + kTiffBe) + kEoi;
  const std::vector<std::pair<std::string, Bytes>> forms = {
      {"bare TIFF", kTiffBe},
      {"Exif header and TIFF", exif_header + kTiffBe},
      {"HEIF Exif item with offset 6", u32(6, false) + exif_header + kTiffBe},
      {"HEIF Exif item with offset 0", u32(0, false) + kTiffBe},
  };
  for (const auto& [name, blob] : forms) {
    SCOPED_TRACE(name);
    const MetadataSegments made = build_metadata_segments(blob, {}, {});
    EXPECT_EQ(made.bytes, expected);
    EXPECT_FALSE(made.exif_left_out);
  }
  // The second blob reads as a HEIF item whose offset, 100, points far past its 18 bytes.
  for (const Bytes& junk : {Bytes{1, 2, 3}, u32(100, false) + kTiffBe, bytes("not tiff data")}) {
    const MetadataSegments made = build_metadata_segments(junk, {}, {});
    EXPECT_TRUE(made.exif_left_out);
    EXPECT_EQ(made.bytes, (Bytes{0xFF, 0xD8, 0xFF, 0xD9}));
  }
  EXPECT_TRUE(build_metadata_segments(kTiffBe + Bytes(kMaxSegmentPayload, 0), {}, {}).exif_left_out);
}

TEST(BuildMetadataSegments, WritesTheXmpHeaderOnce) {
  const Bytes packet = bytes("<x:xmpmeta/>");
  const Bytes with_header = bytes(kXmpNamespace) + packet;
  for (const Bytes& given : {packet, with_header}) {
    const MetadataSegments made = build_metadata_segments({}, given, {});
    EXPECT_EQ(made.bytes, kSoi + segment(0xE1, with_header) + kEoi);
  }
  // The 29-byte header shares the payload, so a packet of the limit less 29 just fits and one byte
  // more does not.
  EXPECT_TRUE(build_metadata_segments({}, Bytes(kMaxSegmentPayload - 28, 'x'), {}).xmp_left_out);
  EXPECT_FALSE(build_metadata_segments({}, Bytes(kMaxSegmentPayload - 29, 'x'), {}).xmp_left_out);
}

TEST(BuildMetadataSegments, CutsIccProfilesIntoNumberedChunks) {
  struct Case {
    std::size_t size;
    std::size_t chunks;
  };
  // A chunk holds 65533 - 14 = 65519 profile bytes, and its number is a single byte, so 255 x
  // 65519 = 16707345 is the largest profile that can be stored.
  for (const Case c : {Case{65'519, 1}, Case{65'520, 2}, Case{16'707'345, 255}}) {
    SCOPED_TRACE(c.size);
    Bytes profile(c.size);
    for (std::size_t i = 0; i < profile.size(); ++i) profile[i] = static_cast<std::uint8_t>(i * 7);
    const MetadataSegments made = build_metadata_segments({}, {}, profile);
    EXPECT_FALSE(made.icc_left_out);
    const std::vector<JpegSegment> found = segments_of(made.bytes);
    ASSERT_EQ(found.size(), c.chunks);
    const Bytes last = Bytes(segment_payload(made.bytes, found.back()).begin(),
                             segment_payload(made.bytes, found.back()).begin() + 14);
    const Bytes numbers = {std::uint8_t(c.chunks), std::uint8_t(c.chunks)};
    EXPECT_EQ(last, bytes(std::string_view("ICC_PROFILE\0", 12)) + numbers);
    EXPECT_EQ(collect_icc_profile(made.bytes), profile) << "the engine's own reader joins them again";
  }
  const MetadataSegments too_big = build_metadata_segments({}, {}, Bytes(16'707'346, 1));
  EXPECT_TRUE(too_big.icc_left_out);
  EXPECT_EQ(too_big.bytes, (Bytes{0xFF, 0xD8, 0xFF, 0xD9}));
}

TEST(ReplaceMetadataSegments, KeepsASourceWithMetadataAndOtherwiseTakesTheProfile) {
  const Bytes profile = bytes("a small ICC profile");
  const Bytes profile_only = build_metadata_segments({}, {}, profile).bytes;
  const Bytes with_comment = kSoi + com("hello") + kEoi;
  EXPECT_EQ(replace_metadata_segments(with_comment, profile), with_comment);
  EXPECT_EQ(replace_metadata_segments(with_comment, {}), with_comment);
  // The source counts as having no metadata, so the result is the profile alone and the APP14
  // segment is not carried over.
  EXPECT_EQ(replace_metadata_segments(kSoi + adobe(1) + kEoi, profile), profile_only) << "APP14 is no metadata";
  EXPECT_EQ(replace_metadata_segments(Bytes{0xFF, 0xD8, 0x00}, profile), profile_only) << "walk fails";
  EXPECT_EQ(replace_metadata_segments(kSoi + adobe(1) + kEoi, {}), kSoi + adobe(1) + kEoi);
}

}  // namespace
}  // namespace kestrova
