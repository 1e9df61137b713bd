// The bit reader, the byte cursor, the bounded box fields, the log and the
// formatted error.
#include <gtest/gtest.h>

#include <functional>

#include <string>
#include <utility>
#include <vector>

#include "heif/box_fields.h"
#include "heif/errors.h"
#include "heif/heif_log.h"
#include "heif/readers/bit_stream.h"
#include "heif/readers/byte_stream.h"

namespace xh {
namespace {

// Gives the code of the zr_error that f throws, or 0 when f returns normally. Other exception
// types pass through to the test.
int code_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const zr_error& e) {
    return e.code();
  }
  return 0;
}

TEST(CBitStream, ReadsMostSignificantBitFirstAndRepeatsTheLastBitPastTheEnd) {
  const std::uint8_t data[] = {0xA5, 0x0F};
  CBitStream r(data, 2);
  std::uint32_t value = 0;
  r.ReadBits(value, 16);
  EXPECT_EQ(value, 0xA50Fu);
  // 0x0F ends in a 1 bit, so four repeats give binary 1111, which is 15; padding with zeroes would
  // give 0.
  r.ReadBits(value, 4);
  EXPECT_EQ(value, 15u) << "the last bit, four times";
  std::uint8_t bit = 0;
  r.ReadBit(bit);
  EXPECT_EQ(bit, 1);
  EXPECT_EQ(r.position, 15u) << "the position stays on the last bit";
  r.ReadBits(value, 0);
  EXPECT_EQ(value, 0u);
}

TEST(CBitStream, ReadsSixtyFourBitsWhole) {
  // The two halves differ, so a read that kept only 32 bits could not produce the expected value.
  const std::uint8_t data[] = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x18};
  CBitStream r(data, 8);
  std::uint64_t value = 0;
  r.ReadBits(value, 64);
  EXPECT_EQ(value, 0xFFFFFFFF00000018ull);
}

TEST(CBitStream, EmptyDataReadsZeroes) {
  CBitStream r(nullptr, 0);
  // The targets start nonzero, so the zeroes checked below must have been stored by the reads.
  std::uint8_t byte = 7;
  r.ReadByte(byte);
  EXPECT_EQ(byte, 0);
  std::uint8_t buffer[3] = {9, 9, 9};
  r.ReadData(buffer, 3);
  EXPECT_EQ(buffer[2], 0);
  EXPECT_EQ(r.position, 0u);
}

TEST(CByteStream, RefusesEverySeekAndReadPastItsEnd) {
  const std::uint8_t data[10] = {};
  CByteStream c(data, 10);
  // Offset 10 of 10 bytes is a valid place to stand, though nothing can be read there; 11 is
  // refused.
  EXPECT_EQ(c.seek(10, 0), 0);
  EXPECT_EQ(code_of([&] { c.seek(11, 0); }), kSeekPastEnd);
  c.seek(8, 0);
  EXPECT_EQ(c.read(2), data + 8);
  EXPECT_EQ(code_of([&] { c.read(1); }), kReadPastEnd);
  c.seek(0, 0);
  EXPECT_EQ(code_of([&] { c.seek(-1, 1); }), kSeekRelativePastEnd);
  c.seek(5, 0);
  // Mode 1 counts from the current position: 5 - 2 = 3. Mode 2 is turned down with -1 rather than
  // an exception, and the position stays at 3.
  EXPECT_EQ(c.seek(-2, 1), 0);
  EXPECT_EQ(c.position(), 3u);
  EXPECT_EQ(c.seek(1, 2), -1);
  EXPECT_EQ(c.position(), 3u);
  // From position 3, adding UINT64_MAX wraps to 2, which would pass a plain comparison of the sum
  // with the size 10.
  EXPECT_EQ(code_of([&] { c.read(UINT64_MAX); }), kReadPastEnd) << "a length that wraps the position";
}

TEST(BoxFields, NeverReadsPastTheBoxAndEndsAtTheFilesLastBit) {
  const std::uint8_t data[] = {0x12, 0x34, 0x56, 0x78, 0x9A};
  CBitStream r(data, 5);
  CLogLib log(nullptr, 0);
  // The box covers four of the five bytes, so 0x9A exists in the data but lies outside the box.
  BoxFields box(r, 4, "test", &log);
  EXPECT_EQ(box.u(16), 0x1234u);
  EXPECT_EQ(code_of([&] { box.u(24); }), kBoxTooBig) << "three bytes, two left in the box";
  // The refused 24-bit read consumed nothing, so the same two bytes are still there to read.
  EXPECT_EQ(box.u(16), 0x5678u);
  EXPECT_EQ(box.bytes_left(), 0u);

  // A field that ends on the file's last byte leaves the position after it,
  // although the reader itself stops on the last bit.
  CBitStream whole(data, 5);
  BoxFields file(whole, 5, "file", &log);
  file.skip(4);
  EXPECT_EQ(file.u(8), 0x9Au);
  // The reader rests on bit 39, and 39 / 8 is 4, so the end position 5 cannot come from that
  // division alone. If it were taken as 4, the next u(1) would seem to fit and repeat the last
  // bit.
  EXPECT_EQ(file.byte_position(), 5u);
  EXPECT_EQ(code_of([&] { file.u(1); }), kBoxTooBig);
}

// The callback is a plain function, so it records into this shared list, which a test must clear
// before it counts entries.
std::vector<std::pair<int, std::string>> heard;
int listen(ENM_XH_LOG_LVL level, const char* text) {
  heard.emplace_back(level, text);
  return 0;
}

TEST(CLogLib, PassesOnWhatItsLevelLetsThroughWithTheCallbacksLevel) {
  heard.clear();
  // A warning threshold drops the detail message and passes the warning. The timing threshold
  // below passes both of its messages, and kLogNothing drops even an error, which leaves 1 + 2 = 3
  // entries.
  CLogLib details(listen, kLogWarning);
  details.log(kLogDetail, "not heard");
  details.log(kLogWarning, "warn %d", 2);
  CLogLib all(listen, kLogTiming);
  all.log(kLogError, "abc");
  all.log(-1, "odd level");
  CLogLib none(listen, kLogNothing);
  none.log(kLogError, "not heard either");
  ASSERT_EQ(heard.size(), 3u);
  EXPECT_EQ(heard[0], std::make_pair(int{ENM_XH_LOG_WARNING}, std::string("warn 2")));
  EXPECT_EQ(heard[1], std::make_pair(int{ENM_XH_LOG_ERROR}, std::string("abc")));
  EXPECT_EQ(heard[2].first, ENM_XH_LOG_DETAIL) << "a level outside 0 to 4 is handed over as 2";
  EXPECT_EQ(level_of_index(0), kLogNothing);
  EXPECT_EQ(level_of_index(4), kLogError);
  // Index 9 is outside the table of levels and falls back to detail.
  EXPECT_EQ(level_of_index(9), kLogDetail);
}

TEST(Error, FormatsAtMost999Characters) {
  // The 1500 characters alone exceed the limit, so the cut comes before the number is reached.
  const std::string long_text(1500, 'x');
  const Error e("%s: %d", long_text.c_str(), 5);
  EXPECT_EQ(std::string(e.what()).size(), 999u);
  EXPECT_STREQ(Error("errCode=%d", -897).what(), "errCode=-897");
}

}  // namespace
}  // namespace xh
