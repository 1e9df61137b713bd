// A most-significant-bit-first reader over a byte buffer, for box headers and
// properties. It never reads outside its data: at the last bit it stops
// moving, so reading on past the end gives that bit again and again. Box
// code moves `position` itself to skip boxes and to come back; the box
// parser bounds every field by its box before reading (box_fields.h), so
// the repeated last bit is never taken for data.
#pragma once

#include <cstdint>

namespace xh {

class CBitStream {
 public:
  // byte_count below 2^29, so that every bit position fits in 32 bits.
  CBitStream(const std::uint8_t* data, std::int32_t byte_count);
  virtual ~CBitStream() = default;
  CBitStream(const CBitStream&) = delete;
  CBitStream& operator=(const CBitStream&) = delete;

  void ReadBit(std::uint8_t& bit);
  void ReadByte(std::uint8_t& byte);
  void ReadData(std::uint8_t* buffer, std::int32_t n);
  void ReadBits(std::uint32_t& value, int n);  // n from 0 to 32
  void ReadBits(std::uint64_t& value, int n);  // n from 0 to 64

  std::int32_t byte_count() const { return byte_count_; }
  std::uint32_t bit_count() const { return bit_count_; }

  std::uint32_t position = 0;  // in bits from the start

 private:
  const std::uint8_t* data_;
  std::int32_t byte_count_;
  std::uint32_t bit_count_;
};

}  // namespace xh
