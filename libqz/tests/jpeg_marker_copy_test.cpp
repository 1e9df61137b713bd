/*
 * Checks which APPn and comment segments reach the output when a JPEG is transcoded, and in what
 * order. Each test starts from small_jpeg, two of them add kSourceMarkers to it, and
 * test::transcode then runs with a copy mode and optional caller metadata. markers_of reduces the
 * result to marker codes, so the expected lists fix both presence and order.
 */
#include <gtest/gtest.h>

#include "libqz/jpeg/raw_to_jpeg.h"
#include "libqz/marker/exif_orientation.h"
#include "libqz/marker/product_marker.h"
#include "libqz/tests/exif_block.h"
#include "libqz/tests/jpeg_test_codec.h"

namespace qz {
namespace {

using test::Segment;

std::vector<unsigned char> small_jpeg() {
  // At 4:2:0 the 32x32 picture needs 16x16 chroma planes; Cb and Cr can share one since both are
  // flat 128.
  std::vector<unsigned char> y(32 * 32, 90), c(16 * 16, 128);
  qz_image_raw raw{nullptr, y.data(), c.data(), c.data(), 32, 32, 32, kChroma420, nullptr};
  qz_image out;
  vnlib_image_init(&out);
  EXPECT_EQ(vnlib_image_raw_to_jpeg(&raw, 90, &out), 0);
  std::vector<unsigned char> bytes(out.data, out.data + out.len);
  vnlib_free_img_from_raw(&out);
  return bytes;
}

std::vector<unsigned char> text(const std::string& s) { return {s.begin(), s.end()}; }

// Drops codes below 0xE0, such as tables (0xDB) and frame headers (0xC0), and keeps file order.
std::vector<int> markers_of(const std::vector<unsigned char>& jpeg) {
  std::vector<int> m;
  for (const Segment& s : test::segments_of(jpeg))
    if (s.marker >= 0xE0 || s.marker == 0xFE) m.push_back(s.marker);
  return m;
}

const std::vector<Segment> kSourceMarkers = {
    {0xE1, test::exif_block({})},
    {0xE1, text("http://ns.adobe.com/xap/1.0/\0<x/>")},
    {0xE2, text("ICC_PROFILE\0\1\1data")},
    {0xFE, text(std::string(KESTROVA_LONG_MARKER_TEXT) + " 1.2.3.4-OLD 0x00000000")},
    {0xFE, text("a comment")},
};

TEST(MarkerCopy, KeepsTheSourcesSegmentsButAnOldProductMarker) {
  // The encoder writes a JFIF APP0 of its own, which the copy passes on too.
  const auto source = test::with_segments(small_jpeg(), kSourceMarkers);
  const auto all = test::transcode(source, kCopyAll, nullptr);
  EXPECT_EQ(markers_of(all), (std::vector<int>{0xE1, 0xE1, 0xE2, 0xFE, 0xE0}));
  const auto no_app1 = test::transcode(source, kCopyAllButApp1, nullptr);
  EXPECT_EQ(markers_of(no_app1), (std::vector<int>{0xE2, 0xFE, 0xE0}));
}

TEST(MarkerCopy, CallerMetadataReplacesTheSourcesAndGetsTheOrientation) {
  const auto source = test::with_segments(small_jpeg(), kSourceMarkers);
  const std::vector<unsigned char> exif = test::exif_block({false, 1, 3, 4000, 3000});
  // A segment's 16-bit length counts its own two bytes, leaving 65533 for the payload, so 70000
  // bytes cannot fit in one.
  const std::vector<unsigned char> icc(70000, 7);  // spans two APP2 segments
  const std::vector<unsigned char> xmp = text("http://ns.adobe.com/xap/1.0/\0<caller/>");
  qz_caller_meta meta;
  meta.exif = exif.data();
  meta.exif_len = exif.size();
  meta.icc = icc.data();
  meta.icc_len = icc.size();
  meta.xmp = xmp.data();
  meta.xmp_len = xmp.size();
  meta.orientation = 6;
  const auto out = test::transcode(source, kCopyAll, &meta);
  // The source's APP1 and APP2 are gone while its comment and APP0 stay; the caller's Exif, two
  // ICC parts and XMP follow.
  EXPECT_EQ(markers_of(out), (std::vector<int>{0xFE, 0xE0, 0xE1, 0xE2, 0xE2, 0xE1}));
  const auto segments = test::segments_of(out);
  // Exif comes ahead of XMP, so the first 0xE1 is the Exif one; it went in with orientation 1.
  const auto exif_out = std::find_if(segments.begin(), segments.end(), [](const Segment& s) { return s.marker == 0xE1; });
  int orientation = 0;
  ASSERT_EQ(get_exif_orientation(exif_out->payload.data(), exif_out->payload.size(), orientation), PARSE_EXIF_SUCCESS);
  EXPECT_EQ(orientation, 6);
}

TEST(MarkerCopy, LeavesOutAnXmpBlockTooBigForOneSegment) {
  // One byte over the 65533 a segment can carry, so just the encoder's own APP0 is left.
  const std::vector<unsigned char> xmp(65534, 'x');
  qz_caller_meta meta;
  meta.xmp = xmp.data();
  meta.xmp_len = xmp.size();
  const auto out = test::transcode(small_jpeg(), kCopyAll, &meta);
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(markers_of(out), (std::vector<int>{0xE0}));
}

}  // namespace
}  // namespace qz
