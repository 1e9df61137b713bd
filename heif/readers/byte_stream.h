// A checked cursor over a byte buffer, for item information and item data:
// a seek or read that would leave the buffer raises a zr_error (180 for an
// absolute seek, 181 for a relative one, 182 for a read) instead.
#pragma once

#include <cstdint>

namespace xh {

class CByteStream {
 public:
  CByteStream(const std::uint8_t* data, std::uint64_t length) : length_(length), data_(data) {}

  // whence 0: from the start, 1: from the current position. A negative
  // result is past the end too. Any other whence returns -1 and moves nothing.
  int seek(std::int64_t offset, int whence);
  // The n bytes at the position, which then moves past them.
  const std::uint8_t* read(std::uint64_t n);

  std::uint64_t position() const { return position_; }
  std::uint64_t length() const { return length_; }

 private:
  std::uint64_t position_ = 0;
  std::uint64_t length_;
  const std::uint8_t* data_;
};

}  // namespace xh
