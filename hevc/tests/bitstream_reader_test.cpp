#include "hevc/syntax/bitstream_reader.h"

#include <gtest/gtest.h>

#include <vector>

namespace wqkhevc {
namespace {

std::vector<uint32_t> readAllBytes(const std::vector<uint8_t>& bytes, bool emulationPrevention) {
  EntropyBsReader r(bytes.data(), bytes.size(), true, emulationPrevention);
  std::vector<uint32_t> read;
  try {
    for (;;) read.push_back(r.readByte());
  } catch (const EmptyBitStreamException&) {
  }
  return read;
}

TEST(BitstreamReader, DropsEmulationPreventionBytesOnlyWhenAskedTo) {
  const struct {
    std::vector<uint8_t> bytes;
    bool emulationPrevention;
    std::vector<uint32_t> read;
  } cases[] = {
      {{0x00, 0x00, 0x03, 0x01}, true, {0x00, 0x00, 0x01}},
      {{0x00, 0x00, 0x03, 0x01}, false, {0x00, 0x00, 0x03, 0x01}},
      // The zero run starts again after each dropped byte.
      {{0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x05}, true, {0x00, 0x00, 0x00, 0x00, 0x05}},
      // Whatever byte below 4 follows two zeros stands in for the 03.
      {{0x00, 0x00, 0x02, 0x07}, true, {0x00, 0x00, 0x07}},
      {{0x00, 0x00, 0x04, 0x00, 0x00, 0x03}, true, {0x00, 0x00, 0x04, 0x00, 0x00}},
      {{0x00, 0x01, 0x00, 0x03}, true, {0x00, 0x01, 0x00, 0x03}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(readAllBytes(c.bytes, c.emulationPrevention), c.read);
  }
  // SEI payloads are already free of emulation prevention.
  const std::vector<uint8_t> payload = {0x00, 0x00, 0x03, 0x01};
  SeiBsReader sei(payload.data(), payload.size());
  EXPECT_EQ(sei.readBits(32), 0x00000301u);
  EXPECT_THROW(sei.readBit(), EmptyBitStreamException);
}

TEST(BitstreamReader, ReadsExpGolombCodes) {
  // The bits 1 010 011 00100 00101, then se(v) of the same codes.
  const std::vector<uint8_t> bytes = {0b10100110, 0b01000010, 0b11010011, 0b00100001, 0b01000000};
  EntropyBsReader r(bytes.data(), bytes.size(), true, true);
  EXPECT_EQ(r.readUe(), 0u);
  EXPECT_EQ(r.readUe(), 1u);
  EXPECT_EQ(r.readUe(), 2u);
  EXPECT_EQ(r.readUe(), 3u);
  EXPECT_EQ(r.readUe(), 4u);
  EXPECT_EQ(r.readSe(), 0);
  EXPECT_EQ(r.readSe(), 1);
  EXPECT_EQ(r.readSe(), -1);
  EXPECT_EQ(r.readSe(), 2);
  EXPECT_EQ(r.readSe(), -2);
}

TEST(BitstreamReader, ExpGolombCodesBeyond32BitsWrapAndEndAtTheWindow) {
  // 32 zeros, a one, 32 ones: 2^32 - 1 + 2^32 - 1 modulo 2^32.
  std::vector<uint8_t> bytes = {0, 0, 0, 0, 0x80 | 0x7f, 0xff, 0xff, 0xff, 0x80};
  EntropyBsReader r(bytes.data(), bytes.size(), true, false);
  EXPECT_EQ(r.readUe(), 0xfffffffeu);
  // The largest code se(v) can carry saturates instead of overflowing.
  bytes = {0, 0, 0, 0, 0x80, 0, 0, 0, 0};
  EntropyBsReader large(bytes.data(), bytes.size(), true, false);
  EXPECT_EQ(large.readSe(), INT32_MAX);
  // Zero bits up to the end of the window: no code, no endless loop.
  bytes = std::vector<uint8_t>(64, 0);
  EntropyBsReader zeros(bytes.data(), bytes.size(), true, false);
  EXPECT_THROW(zeros.readUe(), EmptyBitStreamException);
}

TEST(BitstreamReader, ReadsBitFieldsAcrossBytes) {
  const std::vector<uint8_t> bytes = {0xde, 0xad, 0xbe, 0xef, 0x12, 0x34};
  EntropyBsReader r(bytes.data(), bytes.size(), true, true);
  EXPECT_EQ(r.readBits(0), 0u);
  EXPECT_EQ(r.position(), bytes.data());  // nothing was read
  EXPECT_EQ(r.readBits(4), 0xdu);
  EXPECT_EQ(r.readBits(32), 0xeadbeef1u);
  EXPECT_FALSE(r.byteAligned());
  r.byteAlign();  // drops the 4 bits left of 0x12
  EXPECT_TRUE(r.byteAligned());
  r.byteAlign();  // already aligned: stays
  EXPECT_EQ(r.readBits(8), 0x34u);
  EXPECT_THROW(r.readBit(), EmptyBitStreamException);
}

TEST(BitstreamReader, MoreRbspDataEndsAtTheStopBit) {
  const struct {
    std::vector<uint8_t> bytes;
    int bitsRead;
    bool more;
  } cases[] = {
      {{0x80}, 0, false},                    // only the stop bit
      {{0xa0}, 1, true},                     // 1 | 0 1 00000: a bit before the stop bit
      {{0xa0}, 2, false},                    // the stop bit and its zeros
      {{0x80, 0x00, 0x00, 0x01}, 0, false},  // a start code follows
      {{0x80, 0x00, 0x00, 0x00}, 0, false},
      {{0x80, 0x00, 0x00}, 0, true},         // two zero bytes are not a start code
      {{0x80, 0x05}, 0, true},               // data after a 0x80 byte
      {{0x40}, 1, false},
  };
  for (const auto& c : cases) {
    EntropyBsReader r(c.bytes.data(), c.bytes.size(), true, true);
    r.readBits(c.bitsRead);
    EXPECT_EQ(r.moreRbspData(), c.more) << std::hex << int{c.bytes[0]} << " after " << c.bitsRead;
  }
  EntropyBsReader empty(nullptr, 0, true, true);
  EXPECT_THROW(empty.moreRbspData(), EmptyBitStreamException);

  // Looking ahead on a byte boundary takes no bit: aligning keeps the byte.
  const std::vector<uint8_t> bytes = {0x5a, 0x80};
  EntropyBsReader ahead(bytes.data(), bytes.size(), true, true);
  EXPECT_TRUE(ahead.moreRbspData());
  EXPECT_TRUE(ahead.byteAligned());
  ahead.byteAlign();
  EXPECT_EQ(ahead.position(), bytes.data());
  EXPECT_EQ(ahead.readBits(8), 0x5au);
  EXPECT_FALSE(ahead.moreRbspData());
}

TEST(BitstreamReader, ReadsNalUnitHeadersAndRefusesMalformedOnes) {
  const std::vector<uint8_t> sps = {0x42, 0x01};  // type 33, layer 0, TemporalId 0
  EntropyBsReader r(sps.data(), sps.size(), true, true);
  const NalHeader h = r.readNalHeader();
  EXPECT_EQ(h.type, 33);
  EXPECT_EQ(h.layerId, 0);
  EXPECT_EQ(h.temporalId, 0);

  // Header mode 0 finds the unit after its start code.
  const std::vector<uint8_t> stream = {0x12, 0x00, 0x00, 0x00, 0x01, 0x40, 0x0b};
  EntropyBsReader search(stream.data(), stream.size(), false, true);
  const NalHeader found = search.readNalHeader();
  EXPECT_EQ(found.type, 32);
  EXPECT_EQ(found.layerId, 1);
  EXPECT_EQ(found.temporalId, 2);

  for (const std::vector<uint8_t>& bad : {std::vector<uint8_t>{0x02, 0x00}, std::vector<uint8_t>{0x82, 0x01}}) {
    EntropyBsReader malformed(bad.data(), bad.size(), true, true);
    try {
      malformed.readNalHeader();
      ADD_FAILURE() << "accepted " << std::hex << int{bad[0]} << int{bad[1]};
    } catch (const CorruptedBitstreamExpt& e) {
      EXPECT_EQ(e.code(), -897);
    }
  }
}

TEST(BitstreamReader, SkippingToTheWindowEndIsTheEndOfTheData) {
  const std::vector<uint8_t> bytes = {1, 2, 3, 4};
  EntropyBsReader r(bytes.data(), bytes.size(), true, true);
  r.skipBytes(3);
  EXPECT_EQ(r.readByte(), 4u);
  EntropyBsReader toEnd(bytes.data(), bytes.size(), true, true);
  EXPECT_THROW(toEnd.skipBytes(4), EmptyBitStreamException);
  EXPECT_THROW(toEnd.skipBytes(SIZE_MAX), EmptyBitStreamException);
}

}  // namespace
}  // namespace wqkhevc
