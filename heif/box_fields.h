// Reads the fields of one box through the parser's bit reader, never past
// the box's end: a field that would run past it raises kBoxTooBig. Every
// count in a box is thereby bounded by the bytes the box really has.
#pragma once

#include <cstdint>
#include <string>

#include "heif/readers/bit_stream.h"

namespace xh {

class CLogBase;

class BoxFields {
 public:
  // Reads from the reader's position up to end_byte (exclusive) of the file.
  BoxFields(CBitStream& bits, std::uint64_t end_byte, const char* box, CLogBase* log)
      : bits_(bits), end_bit_(end_byte * 8), box_(box), log_(log) {}

  std::uint32_t u(int n);    // n from 1 to 32
  std::uint64_t u64(int n);  // n from 1 to 64
  std::string fourcc();      // four bytes as they stand
  void skip(std::uint64_t bytes);
  std::uint64_t bytes_left() const { return (end_bit_ - bits_.position) / 8; }
  std::uint64_t byte_position() const { return bits_.position / 8; }

 private:
  void need(std::uint64_t bits);

  CBitStream& bits_;
  std::uint64_t end_bit_;
  const char* box_;
  CLogBase* log_;
};

}  // namespace xh
