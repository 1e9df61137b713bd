#include "heif/box_fields.h"

#include "heif/errors.h"

namespace xh {

void BoxFields::need(std::uint64_t bits) {
  if (bits_.position > end_bit_ || bits > end_bit_ - bits_.position)
    fail(log_, kBoxTooBig, "%s: a field runs past the end of its box", box_);
}

std::uint32_t BoxFields::u(int n) { return static_cast<std::uint32_t>(u64(n)); }

std::uint64_t BoxFields::u64(int n) {
  need(static_cast<std::uint64_t>(n));
  const std::uint32_t start = bits_.position;
  std::uint64_t value = 0;
  bits_.ReadBits(value, n);
  // The reader stops at the file's last bit; a field that ends there still
  // leaves the position after it.
  bits_.position = start + static_cast<std::uint32_t>(n);
  return value;
}

std::string BoxFields::fourcc() {
  std::string type(4, '\0');
  for (char& c : type) c = static_cast<char>(u(8));
  return type;
}

void BoxFields::skip(std::uint64_t bytes) {
  if (bytes > (1ull << 32)) fail(log_, kBoxTooBig, "%s: a field runs past the end of its box", box_);
  need(bytes * 8);
  bits_.position += static_cast<std::uint32_t>(bytes * 8);
}

}  // namespace xh
