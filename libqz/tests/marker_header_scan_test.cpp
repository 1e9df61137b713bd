/*
 * Feeds hand-built JPEG streams to qz_read_JPG_header and checks the status, frame size, comment
 * and table checksum that come back. Expected table checksums are worked out beside the reader:
 * natural places the zigzag values in a full table and quant_table_checksum sums it, so the tests
 * hold no fixed number for them. The CRC test stands apart and compares with a known constant.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "libqz/marker/crc32.h"
#include "libqz/marker/header_scan.h"
#include "libqz/tests/jpeg_segments.h"

namespace qz {
namespace {

using test::Bytes;

// Gives consecutive values, so an entry that lands in the wrong place changes the table; ramp(4,
// 2) is 2, 3, 4, 5.
std::vector<int> ramp(int count, int start = 1) {
  std::vector<int> v(static_cast<std::size_t>(count));
  std::iota(v.begin(), v.end(), start);
  return v;
}

// Table 0 in natural order when entry k of zigzag_values lands at order[k].
std::array<std::uint16_t, 64> natural(const std::vector<int>& zigzag_values) {
  std::array<std::uint16_t, 64> t;
  // Positions that a short table does not reach count as 1 in the expected checksum.
  t.fill(1);
  const int* order = dqt_natural_order(static_cast<int>(zigzag_values.size()));
  for (std::size_t k = 0; k < zigzag_values.size(); ++k) t[order[k]] = static_cast<std::uint16_t>(zigzag_values[k]);
  return t;
}

struct Scan {
  int rc;
  long width;
  long height;
  unsigned long crc;
  std::string comment;
};

// The buffer starts full of 'x' with no zero in it, so the end of the comment has to come from the
// reader. The other results start at zero, which lets a test see that no checksum was set.
Scan scan(const Bytes& data) {
  std::vector<char> buf(kCommentBufferBytes, 'x');
  Scan s{};
  s.rc = qz_read_JPG_header(data.data(), data.size(), buf.data(), buf.size(), s.width, s.height, s.crc);
  s.comment = buf.data();
  return s;
}

TEST(Crc32, MatchesTheStandardCheckValue) {
  const std::string check = "123456789";
  EXPECT_EQ(crc32(0, reinterpret_cast<const unsigned char*>(check.data()), check.size()), 0xCBF43926u);
  // Continuing a checksum gives the same as one pass.
  const auto* p = reinterpret_cast<const unsigned char*>(check.data());
  EXPECT_EQ(crc32(crc32(0, p, 4), p + 4, 5), 0xCBF43926u);
}

TEST(HeaderScan, ReadsFrameCommentAndTableChecksum) {
  const std::vector<int> luma = ramp(64);
  const Bytes data = test::jpeg({
      test::segment(0xE0, test::text_payload("JFIF")),
      test::segment(0xDB, test::dqt_entry(0, luma)),
      test::segment(0xFE, test::text_payload("hello")),
      test::sof0(4000, 3000),
  });
  const Scan s = scan(data);
  EXPECT_EQ(s.rc, 0);
  EXPECT_EQ(s.width, 4000);
  EXPECT_EQ(s.height, 3000);
  EXPECT_EQ(s.comment, "hello");
  EXPECT_EQ(s.crc, quant_table_checksum(natural(luma).data()));
}

// With tables 0 and 1 in one segment, the segment ends with table 1 and the checksum stays 0, even
// though table 0 is present.
TEST(HeaderScan, ChecksumFollowsOnlyASegmentThatEndsWithTableZero) {
  const std::vector<int> luma = ramp(64);
  Bytes both = test::dqt_entry(0, luma);
  Bytes chroma = test::dqt_entry(1, ramp(64, 100));
  both.insert(both.end(), chroma.begin(), chroma.end());
  EXPECT_EQ(scan(test::jpeg({test::segment(0xDB, both), test::sof0(8, 8)})).crc, 0u);

  // A segment of its own for table 0 sets it; a later one for table 1 keeps it.
  const Scan s = scan(test::jpeg({test::segment(0xDB, test::dqt_entry(0, luma)),
                                  test::segment(0xDB, chroma), test::sof0(8, 8)}));
  EXPECT_EQ(s.crc, quant_table_checksum(natural(luma).data()));
}

TEST(HeaderScan, ReducedTablesLandAtTheirZigzagPositions) {
  // 49 entries: the 7x7 zigzag within the 8x8 block; everything else stays 1.
  const std::vector<int> seven = ramp(49, 2);
  const auto t = natural(seven);
  // The zigzag starts at indexes 0, 1 and 8, which take 2, 3 and 4. The 49th value is 2 + 48 = 50
  // and lands at row 6, column 6; index 7 lies in the eighth column, outside the 7x7 area.
  EXPECT_EQ(t[0], 2);
  EXPECT_EQ(t[1], 3);
  EXPECT_EQ(t[8], 4);
  EXPECT_EQ(t[6 * 8 + 6], 50);  // last of the 7x7 zigzag
  EXPECT_EQ(t[7], 1);
  EXPECT_EQ(t[63], 1);
  EXPECT_EQ(scan(test::jpeg({test::segment(0xDB, test::dqt_entry(0, seven)), test::sof0(8, 8)})).crc,
            quant_table_checksum(t.data()));
  // A count that is no square size uses the 8x8 order.
  EXPECT_EQ(natural(ramp(10))[2 * 8], 4);
}

TEST(HeaderScan, RefusesDamagedHeadersWithoutReadingPastTheData) {
  const Bytes good = test::jpeg({test::segment(0xFE, test::text_payload("c")), test::sof0(640, 480)});
  struct Case {
    std::string name;
    Bytes data;
    int rc;
  };
  // SOI takes 2 bytes and the comment segment 6, so 12 bytes end just after the frame header's
  // length field, before its payload.
  Bytes truncated(good.begin(), good.begin() + 12);
  // The header announces 3 components but describes one: 9 payload bytes where 15 are needed.
  Bytes bad_sof = test::jpeg({test::segment(0xC0, {8, 0, 8, 0, 8, 3, 1, 0x11, 0})});
  Bytes short_com = {0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x01, 0xFF, 0xDA};
  // The length is 0x8001, or 32769. The data also ends here, yet the expected status is the bad
  // length, so that check has to come before the one for missing data.
  Bytes long_com = {0xFF, 0xD8, 0xFF, 0xFE, 0x80, 0x01};
  Bytes dqt_slot = test::jpeg({test::segment(0xDB, test::dqt_entry(5, ramp(64)))});
  // The length 0x43 is 67: two length bytes, the slot byte and 64 entries, of which just three
  // follow.
  Bytes dqt_cut = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00, 1, 2, 3};
  Bytes no_sos = test::jpeg({test::sof0(8, 8)}, /*with_sos=*/false);
  const std::vector<Case> cases = {
      {"empty", {}, kScanNotJpeg},
      {"no SOI", {0xFF, 0xD9, 0xFF, 0xD8}, kScanNotJpeg},
      {"truncated", truncated, kScanTruncated},
      {"frame header of the wrong length", bad_sof, kScanNotJpeg},
      {"comment length below 2", short_com, kScanBadLength},
      {"comment over 32 KiB", long_com, kScanBadLength},
      {"table slot above 3", dqt_slot, kScanBadTables},
      {"table cut short", dqt_cut, kScanBadTables},
      {"no scan", no_sos, kScanTruncated},
  };
  for (const Case& c : cases) EXPECT_EQ(scan(c.data).rc, c.rc) << c.name;
}

TEST(HeaderScan, SkipsGarbageAndFillBytesBetweenSegments) {
  // Two stray bytes follow SOI, then two 0xFF bytes. The last 0xFF serves as the frame marker's
  // prefix, which is why the frame is appended without its own first byte.
  Bytes data = {0xFF, 0xD8, 0x00, 0x13, 0xFF, 0xFF};
  const Bytes frame = test::sof0(33, 44);
  data.insert(data.end(), frame.begin() + 1, frame.end());  // fill bytes stand before the code
  const Bytes rest = test::jpeg({});
  // Leaves out the second stream's SOI and keeps its scan, which the reader needs to end with
  // status 0.
  data.insert(data.end(), rest.begin() + 2, rest.end());
  const Scan s = scan(data);
  EXPECT_EQ(s.rc, 0);
  EXPECT_EQ(s.width, 33);
  EXPECT_EQ(s.height, 44);
}

}  // namespace
}  // namespace qz
