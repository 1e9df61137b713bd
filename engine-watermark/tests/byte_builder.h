// Big-endian byte strings built field by field, for the font and ICC
// fixtures of the watermark tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrova::test {

struct Bytes : std::vector<std::uint8_t> {
  using std::vector<std::uint8_t>::vector;

  Bytes& u16(std::uint32_t v) {
    push_back(static_cast<std::uint8_t>(v >> 8));
    push_back(static_cast<std::uint8_t>(v));
    return *this;
  }
  Bytes& u32(std::uint32_t v) {
    u16(v >> 16);
    return u16(v & 0xFFFF);
  }
  Bytes& tag(const std::string& t) {
    insert(end(), t.begin(), t.end());
    return *this;
  }
  Bytes& append(const std::vector<std::uint8_t>& b) {
    insert(end(), b.begin(), b.end());
    return *this;
  }
  void put_u32(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) (*this)[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
  }
};

}  // namespace kestrova::test
