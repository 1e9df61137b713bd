/*
 * Turns a window of bytes into bits, Exp-Golomb codes and NAL unit headers. Bit reads drain
 * current_ and reload it through readByte, which drops emulation-prevention bytes, while the start
 * code search and skipBytes move over raw bytes. The search and readByte count zero bytes in the
 * same zeroRun_.
 */
#include "hevc/syntax/bitstream_reader.h"

#include <climits>

namespace wqkhevc {

BitstreamReader::BitstreamReader(const uint8_t* bytes, size_t length, bool headerMode, bool emulationPrevention)
    : emulationPrevention_(emulationPrevention) {
  reset(bytes, length, headerMode);
}

void BitstreamReader::reset(const uint8_t* bytes, size_t length, bool headerMode) {
  position_ = bytes;
  end_ = bytes + length;
  current_ = 0;
  zeroRun_ = 0;
  bitsLeft_ = 0;
  headerMode_ = headerMode;
}

uint32_t BitstreamReader::readBits(int n) {
  uint32_t value = 0;
  while (n > 0) {
    if (bitsLeft_ == 0) loadByte();
    const int take = n < bitsLeft_ ? n : bitsLeft_;
    // Unread bits sit at the top of current_, so its top bits come next; ten bits from a byte
    // boundary arrive as eight, then two.
    value = (value << take) | (current_ >> (8 - take));
    current_ = (current_ << take) & 0xff;
    bitsLeft_ -= take;
    n -= take;
  }
  return value;
}

uint32_t BitstreamReader::readUe() {
  int leadingZeroBits = 0;
  while (readBit() == 0) ++leadingZeroBits;
  if (leadingZeroBits < 32) {
    // Bits 00101 give two leading zeros, then the suffix 01: 1 + 3 = 4.
    return readBits(leadingZeroBits) + ((uint32_t{1} << leadingZeroBits) - 1);
  }
  // 2^leadingZeroBits vanishes modulo 2^32, and so do all but the last 32
  // bits of the suffix.
  for (int skip = leadingZeroBits - 32; skip > 0; skip -= 32) readBits(skip < 32 ? skip : 32);
  return readBits(32) - 1;
}

int32_t BitstreamReader::readSe() {
  const uint64_t k = readUe();
  if (k % 2 == 0) return -static_cast<int32_t>(k / 2);
  // In 64 bits k + 1 cannot wrap: k = 0xffffffff gives 2^31, which is clamped. Codes 1, 2 and 3
  // read as 1, -1 and 2.
  const uint64_t magnitude = (k + 1) / 2;
  return magnitude > INT32_MAX ? INT32_MAX : static_cast<int32_t>(magnitude);
}

bool BitstreamReader::moreRbspData() {
  if (bitsLeft_ == 0) loadByte();
  // Read bits shift zeros in, so "a 1 then only zeros" is exactly 0x80.
  if (current_ != 0x80) return true;
  if (position_ == end_) return false;
  const bool startCodeFollows = end_ - position_ >= 3 && position_[0] == 0 && position_[1] == 0 && position_[2] <= 1;
  return !startCodeFollows;
}

NalHeader BitstreamReader::readNalHeader() {
  if (!headerMode_) {
    // Raw bytes up to and including the 01 that ends a start code.
    for (;;) {
      const uint32_t byte = nextByte();
      if (byte == 1 && zeroRun_ >= 2) {
        // A run left at two would make readByte drop a first header byte below 4, such as 02, as
        // emulation prevention.
        zeroRun_ = 0;
        break;
      }
      zeroRun_ = byte == 0 ? zeroRun_ + 1 : 0;
    }
  }
  if (readBit() != 0) throw CorruptedBitstreamExpt();
  NalHeader header;
  header.type = static_cast<uint8_t>(readBits(6));
  header.layerId = static_cast<uint8_t>(readBits(6));
  const uint32_t temporalIdPlus1 = readBits(3);
  if (temporalIdPlus1 == 0) throw CorruptedBitstreamExpt();
  header.temporalId = static_cast<uint8_t>(temporalIdPlus1 - 1);
  return header;
}

void EntropyBsReader::skipBytes(size_t n) {
  // Landing exactly on the window end counts as exhausted too, and refill throws before position_
  // moves.
  if (n >= static_cast<size_t>(windowEnd() - position_)) refill();
  position_ += n;
}

}  // namespace wqkhevc
