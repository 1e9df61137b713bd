/*
 * Computes CRC-32 a byte at a time from a 256-entry table built on the first call, and applies it
 * to quantization tables.
 */
#include "libqz/marker/crc32.h"

#include <array>

namespace qz {
namespace {

std::array<std::uint32_t, 256> make_table() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

}  // namespace

std::uint32_t crc32(std::uint32_t seed, const unsigned char* bytes, std::size_t count) {
  static const std::array<std::uint32_t, 256> kTable = make_table();
  // Undoing the previous call's final complement lets one chunk's result serve as the seed for the
  // next.
  std::uint32_t c = ~seed;
  for (std::size_t i = 0; i < count; ++i) c = kTable[(c ^ bytes[i]) & 0xFF] ^ (c >> 8);
  return ~c;
}

std::uint32_t quant_table_checksum(const std::uint16_t table[64]) {
  unsigned char bytes[128];
  for (int k = 0; k < 64; ++k) {
    // Splitting by shifts keeps the checksum independent of the host's byte order.
    bytes[2 * k] = static_cast<unsigned char>(table[k] & 0xFF);
    bytes[2 * k + 1] = static_cast<unsigned char>(table[k] >> 8);
  }
  return crc32(0, bytes, sizeof bytes);
}

}  // namespace qz
