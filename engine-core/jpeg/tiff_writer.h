// Writing TIFF data inside an Exif APP1 segment: numbers in the segment's
// byte order, directory entries, and a directory appended at the end of the
// data with the link that leads to it rewritten. The readers are in exif.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine-core/jpeg/exif.h"

namespace kestrova {

// Numbers at a position the caller has checked to lie inside `out`.
void put_tiff_u16(std::span<std::uint8_t> out, std::size_t at, std::uint32_t value, bool little_endian);
void put_tiff_u32(std::span<std::uint8_t> out, std::size_t at, std::uint32_t value, bool little_endian);

void append_tiff_u16(std::vector<std::uint8_t>& out, std::uint32_t value, bool little_endian);
void append_tiff_u32(std::vector<std::uint8_t>& out, std::uint32_t value, bool little_endian);

// One directory entry as it is stored (tag, type, count, value field), with
// its tag decoded so that a directory's entries can be put in tag order.
struct TiffEntryBytes {
  std::uint16_t tag = 0;
  std::array<std::uint8_t, 12> bytes{};
};

// An entry as the segment `app1` stores it, to be carried into a new
// directory.
TiffEntryBytes stored_tiff_entry(std::span<const std::uint8_t> app1, const ExifEntry& entry);

// An entry of count 1 whose value fits its field: a SHORT in the field's
// first two bytes, anything else as a u32 (a LONG, or an offset to values).
TiffEntryBytes tiff_entry(std::uint16_t tag, std::uint16_t type, std::uint32_t value, bool little_endian);

// Pads `data` with a zero byte when its end is not at an even offset from
// `tiff_start` (TIFF wants directories and values there) and returns that
// end's offset from `tiff_start`: where whatever is appended next lands.
std::uint32_t align_tiff_end(std::vector<std::uint8_t>& data, std::size_t tiff_start);

// Appends a directory (the entry count, `entries` as given, and `next`) at
// the aligned end of `data`, and writes its offset from `tiff_start` into
// the link at `link_at`, so that the directory that link belongs to now
// leads to the new one. Returns that offset.
std::uint32_t append_tiff_directory(std::vector<std::uint8_t>& data, std::size_t tiff_start,
                                    std::span<const TiffEntryBytes> entries, std::uint32_t next,
                                    bool little_endian, std::size_t link_at);

}  // namespace kestrova
