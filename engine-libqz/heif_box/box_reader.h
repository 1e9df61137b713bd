// Bounded big-endian reading of ISO base media boxes. Every read checks what
// is left first, so a hostile length can only make a read fail, never reach
// past the bytes it was given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace kestrova {

using ByteView = std::span<const std::uint8_t>;

// A box or item type such as "hvc1", as the big-endian number it is stored as.
constexpr std::uint32_t fourcc(std::string_view four) {
  return (std::uint32_t(std::uint8_t(four[0])) << 24) | (std::uint32_t(std::uint8_t(four[1])) << 16) |
         (std::uint32_t(std::uint8_t(four[2])) << 8) | std::uint32_t(std::uint8_t(four[3]));
}

class BoxReader {
 public:
  explicit BoxReader(ByteView data) : data_(data) {}

  std::size_t remaining() const { return data_.size() - at_; }
  std::size_t position() const { return at_; }

  std::optional<std::uint8_t> u8() { return number(1); }
  std::optional<std::uint16_t> u16() { return number(2); }
  std::optional<std::uint32_t> u32() { return number(4); }
  std::optional<std::uint64_t> u64() { return number(8); }

  // An unsigned field of 0 to 8 bytes; a field of size 0 reads as 0.
  std::optional<std::uint64_t> number(std::size_t size) {
    if (size > 8 || size > remaining()) return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) value = (value << 8) | data_[at_ + i];
    at_ += size;
    return value;
  }

  std::optional<ByteView> bytes(std::size_t size) {
    if (size > remaining()) return std::nullopt;
    const ByteView view = data_.subspan(at_, size);
    at_ += size;
    return view;
  }

  bool skip(std::size_t size) { return bytes(size).has_value(); }

  ByteView rest() const { return data_.subspan(at_); }

 private:
  ByteView data_;
  std::size_t at_ = 0;
};

}  // namespace kestrova
