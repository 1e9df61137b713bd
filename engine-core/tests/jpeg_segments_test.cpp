/*
 * Checks the walk over a JPEG's segments and the functions that answer narrower questions about
 * the same bytes. Test files are joined from fixture pieces, so expected offsets can be counted by
 * hand. scan_segments stops at the first scan header and header_length gives the offset where that
 * header ends, while is_complete_jpeg goes on through the coded data to the end marker. Broken
 * input comes back from scan_segments as an error text, from header_length as no value and from
 * is_complete_jpeg as false.
 */
#include "engine-core/jpeg/segments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine-core/jpeg/completeness.h"
#include "engine-core/tests/jpeg_fixtures.h"

namespace kestrova {
namespace {

using namespace jpeg_fixtures;

// A segment is written {start, end, marker}: start is the offset of its 0xFF and end is one past
// its payload. complete is true once the walk meets the end marker or a first scan, and false when
// the data runs out before either.
struct WalkCase {
  std::string name;
  Bytes jpeg;
  std::vector<JpegSegment> segments;
  bool complete;
};

TEST(ScanSegments, WalksFromTheStartMarkerToTheFirstScanOrTheEnd) {
  // Two marker bytes, two length bytes and four of payload make 8; behind the 2-byte start marker
  // they fill offsets 2 to 9, hence {2, 10, 0xE0} below.
  const Bytes app0 = segment(0xE0, bytes("JFIF"));  // 2..10
  const std::vector<WalkCase> cases = {
      {"start and end only", {0xFF, 0xD8, 0xFF, 0xD9}, {}, true},
      {"start marker alone", {0xFF, 0xD8, 0xFF}, {}, false},
      {"length cut off", {0xFF, 0xD8, 0xFF, 0xE0, 0x00}, {}, false},
      {"one length byte", {0xFF, 0xD8, 0xFF, 0xE0}, {}, false},
      {"data ends inside a segment, the one before is kept", kSoi + app0 + Bytes{0xFF, 0xE1, 0x00, 0x10, 1, 2},
       {{2, 10, 0xE0}}, false},
      {"data ends right after a segment", kSoi + app0, {{2, 10, 0xE0}}, false},
      {"fill bytes before a marker: start is the last of them",
       kSoi + Bytes{0xFF, 0xFF, 0xFF} + segment(0xFE, {'a'}) + kEoi, {{5, 10, 0xFE}}, true},
      {"data ends inside fill bytes", kSoi + app0 + Bytes{0xFF, 0xFF}, {{2, 10, 0xE0}}, false},
      {"length-less markers are passed over", kSoi + Bytes{0xFF, 0xD3, 0xFF, 0x01} + app0 + kEoi,
       {{6, 14, 0xE0}}, true},
      {"stops at the first scan and never enters its data",
       kSoi + sos() + Bytes{0xAB, 0xFF, 0xFE, 0x00, 0x00} + kEoi, {{2, 12, 0xDA}}, true},
      {"a length of exactly 2 is an empty segment", kSoi + Bytes{0xFF, 0xFE, 0x00, 0x02} + kEoi, {{2, 6, 0xFE}},
       true},
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.name);
    const OrErrorText<SegmentScan> scan = scan_segments(c.jpeg);
    // Running out of data is no error: the walk succeeds, keeps the segments that were whole and
    // leaves complete false.
    ASSERT_TRUE(scan) << scan.error();
    EXPECT_EQ(scan->segments, c.segments);
    EXPECT_EQ(scan->complete, c.complete);
  }
}

// A length error names the offset of the marker code, a marker error the offset where 0xFF was
// due. In FF D8 FF E0 00 01 the code E0 is at 3 and its length 1 cannot even cover the two length
// bytes. In the last case length 3 takes 00 03 'J', so the segment ends at 7, where 'F' stands.
// The signature takes three bytes, which is why FF D8 alone is refused.
TEST(ScanSegments, FailsWithTheReasonAndPosition) {
  const std::vector<std::pair<Bytes, std::string>> cases = {
      {{}, "not a JPEG"},
      {{0xFF, 0xD8}, "not a JPEG"},
      {{0xFF, 0xD8, 0x00, 0xD9}, "not a JPEG"},
      {{0x89, 'P', 'N', 'G'}, "not a JPEG"},
      {{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x01}, "bad length at 3"},
      {{0xFF, 0xD8, 0xFF, 0xFF, 0xE0, 0x00, 0x00}, "bad length at 4"},
      // A segment whose length points one byte short of the next marker.
      {kSoi + Bytes{0xFF, 0xE0, 0x00, 0x03, 'J', 'F'} + kEoi, "bad marker at 7"},
  };
  for (const auto& [jpeg, text] : cases) {
    SCOPED_TRACE(text);
    const OrErrorText<SegmentScan> scan = scan_segments(jpeg);
    ASSERT_FALSE(scan);
    EXPECT_EQ(scan.error(), text);
  }
}

TEST(HeaderLength, EndsWithTheFirstScanHeaderOrIsNone) {
  // Ends exactly with the scan header, so its size is the expected answer whatever follows, and
  // also when nothing does.
  const Bytes header = kSoi + segment(0xE1, bytes("Exif")) + dqt() + sof0(64, 48) + dht() + sos();
  const std::vector<std::pair<std::string, Bytes>> with_header = {
      {"coded data and the end marker follow", header + coded_tail()},
      {"a second scan follows", header + Bytes{0x12} + dht() + sos() + coded_tail()},
      {"the header is all there is", header},
  };
  for (const auto& [name, jpeg] : with_header) {
    SCOPED_TRACE(name);
    EXPECT_EQ(header_length(jpeg), header.size());
  }
  // Reasons that scan_segments keeps apart, such as an early end marker, cut data or a bad marker,
  // all become an empty result here.
  const std::vector<std::pair<std::string, Bytes>> without = {
      {"the end marker before any scan", kSoi + dqt() + kEoi + sos() + coded_tail()},
      {"the data ends before a scan", kSoi + dqt() + sof0(64, 48)},
      {"the data ends inside the scan header", kSoi + dqt() + Bytes{0xFF, 0xDA, 0x00, 0x08, 1}},
      {"a bad marker before the scan", kSoi + dqt() + Bytes{0x00} + sos() + coded_tail()},
      {"not a JPEG", bytes("GIF89a")},
  };
  for (const auto& [name, jpeg] : without) {
    SCOPED_TRACE(name);
    EXPECT_EQ(header_length(jpeg), std::nullopt);
  }
}

TEST(SegmentPayload, IsTheBytesAfterMarkerAndLengthAndStaysInsideTheBuffer) {
  const Bytes jpeg = kSoi + segment(0xFE, bytes("hello")) + kEoi;
  // Offsets in the 13-byte file: 2 for the start marker, then 4 + 5 bytes of segment up to 11,
  // then the end marker.
  const JpegSegment comment{2, 11, 0xFE};
  // begin and end come from separate calls, so the payload has to be a view into jpeg and not a
  // copy.
  EXPECT_EQ(Bytes(segment_payload(jpeg, comment).begin(), segment_payload(jpeg, comment).end()), bytes("hello"));
  EXPECT_EQ(segment_bytes(jpeg, comment).size(), 9u);

  // A segment that belongs to a longer buffer reads nothing past this one.
  const JpegSegment foreign{10, 400, 0xE1};
  // The end 400 is cut to the buffer's 13 bytes, which leaves 13 - 10 = 3. The payload would start
  // at 10 + 4 = 14, already past the end, so it is empty.
  EXPECT_EQ(segment_bytes(jpeg, foreign).size(), 3u);
  EXPECT_TRUE(segment_payload(jpeg, foreign).empty());
  EXPECT_TRUE(segment_bytes(jpeg, JpegSegment{900, 1000, 0xE1}).empty());
}

// Stricter than the complete flag of scan_segments, which is already true at the first scan.
// Inside coded data, 0xFF followed by zero or by a restart marker does not end the scan; other
// markers there lead back to segments, as with the tables between two scans.
TEST(IsCompleteJpeg, RequiresTheEndMarkerAfterEveryScan) {
  const Bytes progressive = kSoi + dqt() + sof(0xC2, 16, 16, {{1, 1, 1}}) + dht() + sos() +
                            Bytes{0x11, 0x22} + dht() + sos() + Bytes{0x33, 0xFF, 0x00} + kEoi;
  const Bytes whole = tiny_jpeg();
  const std::vector<std::pair<std::string, std::pair<Bytes, bool>>> cases = {
      {"start and end only", {{0xFF, 0xD8, 0xFF, 0xD9}, true}},
      {"stuffed zero and restart marker inside the scan", {whole, true}},
      {"several scans with tables between them", {progressive, true}},
      {"fill bytes before the end marker", {kSoi + sos() + Bytes{0x01, 0xFF, 0xFF, 0xD9}, true}},
      {"bytes after the end marker are not looked at", {whole + Bytes{0x00, 0x01, 0xFF}, true}},
      {"scan data without an end marker", {kSoi + sos() + Bytes{0x01, 0x02, 0x03}, false}},
      {"ends on a stuffed zero", {kSoi + sos() + Bytes{0x01, 0xFF, 0x00}, false}},
      {"ends inside fill bytes in the scan", {kSoi + sos() + Bytes{0x01, 0xFF, 0xFF}, false}},
      {"ends before the first scan", {kSoi + dqt(), false}},
      {"segment runs past the end", {kSoi + Bytes{0xFF, 0xE0, 0x00, 0x40, 0x00}, false}},
      {"garbage where a marker belongs", {kSoi + Bytes{0x00} + kEoi, false}},
      {"length below 2", {kSoi + Bytes{0xFF, 0xE0, 0x00, 0x01} + kEoi, false}},
      {"too short for a signature", {{0xFF, 0xD8}, false}},
      {"not a JPEG", {{0x00, 0xD8, 0xFF, 0xD9}, false}},
  };
  for (const auto& [name, c] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(is_complete_jpeg(c.first), c.second);
  }

  // Cut anywhere before its end marker, no file is complete.
  for (std::size_t length = 0; length < whole.size(); ++length)
    EXPECT_FALSE(is_complete_jpeg(std::span(whole).first(length))) << "cut at " << length;
  // The loop stops one byte short of the whole file. The longest cut therefore ends on the 0xFF of
  // the end marker, which must not count as one.
  for (std::size_t length = 0; length < progressive.size(); ++length)
    EXPECT_FALSE(is_complete_jpeg(std::span(progressive).first(length))) << "cut at " << length;
}

TEST(IsMetadataMarker, TakesAppSegmentsButAdobeAndComments) {
  // An int counter, because a std::uint8_t would wrap from 0xFF to 0 and the loop would not end;
  // it also makes the failure text print a number instead of a character.
  for (int marker = 0; marker <= 0xFF; ++marker) {
    // Adobe's 0xEE is left out because it tells a decoder how the colours were coded, so it
    // belongs to the coded picture and not to its metadata.
    const bool expected = (marker >= 0xE0 && marker <= 0xEF && marker != 0xEE) || marker == 0xFE;
    EXPECT_EQ(is_metadata_marker(static_cast<std::uint8_t>(marker)), expected) << std::hex << marker;
  }
}

}  // namespace
}  // namespace kestrova
