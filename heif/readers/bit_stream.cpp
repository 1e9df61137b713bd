/*
 * Every read ends in ReadBit, which takes the bit at position and steps on; wider reads shift
 * those bits together, first bit highest.
 */
#include "heif/readers/bit_stream.h"

namespace xh {

// A count out of range becomes 0, and reads then give 0 without touching data_.
CBitStream::CBitStream(const std::uint8_t* data, std::int32_t byte_count)
    : data_(data),
      byte_count_(byte_count < 0 || byte_count >= (1 << 29) ? 0 : byte_count),
      bit_count_(static_cast<std::uint32_t>(byte_count_) * 8) {}

void CBitStream::ReadBit(std::uint8_t& bit) {
  if (position >= bit_count_) {
    bit = 0;
    return;
  }
  // Position 10 reads byte 1 shifted right by 5.
  bit = (data_[position >> 3] >> (7 - (position & 7))) & 1;
  if (position + 1 < bit_count_) ++position;
}

void CBitStream::ReadByte(std::uint8_t& byte) {
  std::uint32_t value = 0;
  ReadBits(value, 8);
  byte = static_cast<std::uint8_t>(value);
}

void CBitStream::ReadData(std::uint8_t* buffer, std::int32_t n) {
  if (buffer == nullptr) return;
  for (std::int32_t i = 0; i < n; ++i) ReadByte(buffer[i]);
}

void CBitStream::ReadBits(std::uint32_t& value, int n) {
  std::uint64_t wide = 0;
  // Larger n is cut to 32, so position moves no further than that.
  ReadBits(wide, n > 32 ? 32 : n);
  value = static_cast<std::uint32_t>(wide);
}

void CBitStream::ReadBits(std::uint64_t& value, int n) {
  value = 0;
  for (int i = 0; i < n && i < 64; ++i) {
    std::uint8_t bit = 0;
    ReadBit(bit);
    value = (value << 1) | bit;
  }
}

}  // namespace xh
