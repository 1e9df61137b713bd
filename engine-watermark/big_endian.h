// Bounds-checked reading of the big-endian numbers in font and ICC files.
// Offsets and sizes come from the files themselves, so every range is
// checked in 64 bits before anything is read: a crafted offset + size can
// neither wrap around nor reach past the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace kestrova {

class BigEndianBytes {
 public:
  BigEndianBytes() = default;
  explicit BigEndianBytes(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::size_t size() const { return bytes_.size(); }

  // Whether count bytes starting at offset lie inside.
  bool has(std::uint64_t offset, std::uint64_t count) const {
    return offset <= bytes_.size() && count <= bytes_.size() - offset;
  }

  // The readers below expect has(offset, width) to hold.
  std::uint8_t u8(std::uint64_t offset) const { return bytes_[offset]; }
  std::uint16_t u16(std::uint64_t offset) const {
    return static_cast<std::uint16_t>(bytes_[offset] << 8 | bytes_[offset + 1]);
  }
  std::uint32_t u32(std::uint64_t offset) const {
    return std::uint32_t{bytes_[offset]} << 24 | std::uint32_t{bytes_[offset + 1]} << 16 |
           std::uint32_t{bytes_[offset + 2]} << 8 | bytes_[offset + 3];
  }
  std::int32_t s32(std::uint64_t offset) const { return static_cast<std::int32_t>(u32(offset)); }

  // Four bytes equal to a tag such as "cmap" or "acsp".
  bool tag_at(std::uint64_t offset, std::string_view tag) const {
    if (!has(offset, 4)) return false;
    for (int i = 0; i < 4; ++i)
      if (bytes_[offset + i] != static_cast<std::uint8_t>(tag[i])) return false;
    return true;
  }

  // count bytes at offset, or nothing when they do not lie inside.
  std::optional<std::span<const std::uint8_t>> sub(std::uint64_t offset, std::uint64_t count) const {
    if (!has(offset, count)) return std::nullopt;
    return bytes_.subspan(offset, count);
  }

 private:
  std::span<const std::uint8_t> bytes_;
};

}  // namespace kestrova
