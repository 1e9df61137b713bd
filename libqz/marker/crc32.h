// The core's CRC-32 (the reflected 0xEDB88320 polynomial, preset and final
// complement, as zlib computes it). Kept inside the core's namespace so it
// never clashes with zlib's crc32 in the same process.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qz {

// Continues a checksum over more bytes; start with seed 0.
std::uint32_t crc32(std::uint32_t seed, const unsigned char* bytes, std::size_t count);

// The checksum the product marker carries: table 0 as 64 unsigned 16-bit
// values in natural order, each stored little-endian.
std::uint32_t quant_table_checksum(const std::uint16_t table[64]);

}  // namespace qz
