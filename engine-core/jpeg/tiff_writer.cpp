/*
 * Builds TIFF structures as raw bytes. The put functions overwrite bytes that already exist, and
 * the append functions grow the buffer first and then use them. Directory entries are prepared as
 * 12-byte blocks, either copied or newly made, and append_tiff_directory joins them into a
 * directory. One byte order has to be used throughout, since copied entries are not converted.
 */
#include "engine-core/jpeg/tiff_writer.h"

#include <algorithm>

namespace kestrova {

// Only the low 16 bits are stored: 0x0112 becomes 12 01 in little-endian order and 01 12 in
// big-endian.
void put_tiff_u16(std::span<std::uint8_t> out, std::size_t at, std::uint32_t value, bool little_endian) {
  out[at + (little_endian ? 0 : 1)] = static_cast<std::uint8_t>(value);
  out[at + (little_endian ? 1 : 0)] = static_cast<std::uint8_t>(value >> 8);
}

void put_tiff_u32(std::span<std::uint8_t> out, std::size_t at, std::uint32_t value, bool little_endian) {
  for (std::size_t i = 0; i < 4; ++i)
    out[at + (little_endian ? i : 3 - i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

void append_tiff_u16(std::vector<std::uint8_t>& out, std::uint32_t value, bool little_endian) {
  out.resize(out.size() + 2);
  put_tiff_u16(out, out.size() - 2, value, little_endian);
}

void append_tiff_u32(std::vector<std::uint8_t>& out, std::uint32_t value, bool little_endian) {
  out.resize(out.size() + 4);
  put_tiff_u32(out, out.size() - 4, value, little_endian);
}

TiffEntryBytes stored_tiff_entry(std::span<const std::uint8_t> app1, const ExifEntry& entry) {
  // The directory reader lists only entries wholly inside the segment;
  // value_pos is an entry's last four bytes.
  TiffEntryBytes stored{entry.tag, {}};
  // Stepping back 8 from value_pos skips the count, type and tag to reach the entry's start. An
  // offset in the value field is copied unchanged, so the data it points to must keep its place
  // relative to the TIFF header.
  std::copy_n(app1.begin() + static_cast<std::ptrdiff_t>(entry.value_pos - 8), kTiffEntrySize, stored.bytes.begin());
  return stored;
}

TiffEntryBytes tiff_entry(std::uint16_t tag, std::uint16_t type, std::uint32_t value, bool little_endian) {
  TiffEntryBytes entry;
  entry.tag = tag;
  put_tiff_u16(entry.bytes, 0, tag, little_endian);
  put_tiff_u16(entry.bytes, 2, type, little_endian);
  put_tiff_u32(entry.bytes, 4, 1, little_endian);
  if (type == tiff_type::kShort) {
    // A SHORT sits at the front of the field in either byte order, with zeros after it: 6 in
    // big-endian is 00 06 00 00. Written as a u32 it would land in the last two bytes.
    put_tiff_u16(entry.bytes, 8, value, little_endian);
  } else {
    put_tiff_u32(entry.bytes, 8, value, little_endian);
  }
  return entry;
}

std::uint32_t align_tiff_end(std::vector<std::uint8_t>& data, std::size_t tiff_start) {
  // Evenness is measured from tiff_start, not from the buffer's start. With tiff_start 6 and 33
  // bytes, the distance is 27, so one zero is added and 28 returned.
  if ((data.size() - tiff_start) % 2 != 0) data.push_back(0);
  return static_cast<std::uint32_t>(data.size() - tiff_start);
}

std::uint32_t append_tiff_directory(std::vector<std::uint8_t>& data, std::size_t tiff_start,
                                    std::span<const TiffEntryBytes> entries, std::uint32_t next,
                                    bool little_endian, std::size_t link_at) {
  // The offset has to be taken before anything is appended, as it marks where the entry count will
  // land.
  const std::uint32_t offset = align_tiff_end(data, tiff_start);
  data.reserve(data.size() + tiff_directory_size(entries.size()));
  append_tiff_u16(data, static_cast<std::uint32_t>(entries.size()), little_endian);
  for (const TiffEntryBytes& entry : entries) data.insert(data.end(), entry.bytes.begin(), entry.bytes.end());
  append_tiff_u32(data, next, little_endian);
  // link_at is an index into `data` itself, whereas the offset stored there counts from
  // tiff_start.
  put_tiff_u32(data, link_at, offset, little_endian);
  return offset;
}

}  // namespace kestrova
