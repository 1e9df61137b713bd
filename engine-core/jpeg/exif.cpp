/*
 * Reads TIFF directories out of an Exif segment by position, leaving the segment itself where it
 * is. parse_exif_ifd checks the header, settles the byte order and gives IFD0's offset to
 * read_ifd, which lists the entries; for the Exif sub-directory it follows a pointer found in IFD0
 * and reads again. An entry records where its value field lies, not the value, so exif_value needs
 * the same segment and byte order the entry was read with.
 */
#include "engine-core/jpeg/exif.h"

#include <algorithm>
#include <cstring>

namespace kestrova {
namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr char kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};

// Subtracting instead of adding keeps huge values from wrapping, and the first test keeps the
// subtraction from going below zero. In 20 bytes, position 18 with length 4 fails because only 2
// are left.
bool fits(Bytes app1, std::uint64_t position, std::uint64_t length) {
  return position <= app1.size() && length <= app1.size() - position;
}

}  // namespace

std::uint64_t tiff_type_size(std::uint16_t type) {
  switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: case 13: return 4;
    case 5: case 10: case 12: return 8;
    default: return 0;
  }
}

bool is_exif_segment(Bytes app1) {
  // The identifier comes after two marker bytes and two length bytes. The size is tested first so
  // that memcmp stays inside the segment.
  return app1.size() >= kTiffStart && std::memcmp(app1.data() + 4, kExifHeader, sizeof kExifHeader) == 0;
}

std::optional<JpegSegment> first_exif_segment(Bytes jpeg, const SegmentScan& scan) {
  for (const JpegSegment& segment : scan.segments)
    if (segment.marker == jpeg_marker::kApp1 && is_exif_segment(segment_bytes(jpeg, segment))) return segment;
  return std::nullopt;
}

std::optional<std::uint16_t> read_tiff_u16(Bytes app1, std::uint64_t position, bool little_endian) {
  if (!fits(app1, position, 2)) return std::nullopt;
  const std::uint16_t a = app1[position];
  const std::uint16_t b = app1[position + 1];
  return static_cast<std::uint16_t>(little_endian ? (b << 8) | a : (a << 8) | b);
}

std::optional<std::uint32_t> read_tiff_u32(Bytes app1, std::uint64_t position, bool little_endian) {
  if (!fits(app1, position, 4)) return std::nullopt;
  std::uint32_t value = 0;
  for (std::uint64_t i = 0; i < 4; ++i) {
    // Takes the most significant byte first in either order: from position + 3 downwards for
    // little-endian, from position upwards for big-endian.
    const std::uint64_t index = little_endian ? position + 3 - i : position + i;
    value = (value << 8) | app1[index];
  }
  return value;
}

std::optional<std::vector<ExifEntry>> read_ifd(Bytes app1, bool little_endian, std::uint64_t tiff_offset) {
  // The upper bound keeps the sum below from wrapping even for a caller's
  // 64-bit offset; offsets read from files are 32-bit anyway.
  if (tiff_offset < kTiffHeaderSize || tiff_offset > app1.size()) return std::nullopt;
  const std::uint64_t directory = kTiffStart + tiff_offset;
  const std::optional<std::uint16_t> count = read_tiff_u16(app1, directory, little_endian);
  if (!count) return std::nullopt;
  // Checked before anything is reserved, so the count cannot ask for more
  // entries than the segment holds.
  if (!fits(app1, directory + 2, kTiffEntrySize * *count)) return std::nullopt;

  std::vector<ExifEntry> entries;
  entries.reserve(*count);
  for (std::uint64_t i = 0; i < *count; ++i) {
    // With a TIFF offset of 8 the directory is at 18, so entry 1 is at 18 + 2 + 12 = 32 and its
    // value field at 40. The reads below are dereferenced unchecked because the fits() test above
    // covered every entry in full.
    const std::uint64_t at = directory + 2 + kTiffEntrySize * i;
    ExifEntry entry;
    entry.tag = *read_tiff_u16(app1, at, little_endian);
    entry.type = *read_tiff_u16(app1, at + 2, little_endian);
    entry.count = *read_tiff_u32(app1, at + 4, little_endian);
    entry.value_pos = static_cast<std::size_t>(at + 8);
    entries.push_back(entry);
  }
  return entries;
}

std::optional<ExifIfd> parse_exif_ifd(Bytes app1, ExifDirectory which) {
  // The minimum of 18 bytes is what allows the byte-order test and the unchecked read of the
  // offset at 14 further down.
  if (app1.size() < kTiffStart + kTiffHeaderSize || !is_exif_segment(app1)) return std::nullopt;
  ExifIfd ifd;
  if (app1[10] == 'I' && app1[11] == 'I') {
    ifd.little_endian = true;
  } else if (!(app1[10] == 'M' && app1[11] == 'M')) {
    return std::nullopt;
  }
  const std::uint32_t ifd0_offset = *read_tiff_u32(app1, 14, ifd.little_endian);
  std::optional<std::vector<ExifEntry>> entries = read_ifd(app1, ifd.little_endian, ifd0_offset);
  if (!entries) return std::nullopt;

  if (which == ExifDirectory::exif) {
    const ExifEntry* pointer = find_entry(*entries, exif_tag::kExifIfdPointer);
    if (pointer == nullptr) return std::nullopt;
    const std::optional<std::uint32_t> offset = read_tiff_u32(app1, pointer->value_pos, ifd.little_endian);
    if (!offset) return std::nullopt;
    entries = read_ifd(app1, ifd.little_endian, *offset);
    if (!entries) return std::nullopt;
  }
  ifd.entries = std::move(*entries);
  return ifd;
}

// With count 1 both types fit the 4-byte field, so no offset is followed. A SHORT takes the first
// two bytes of the field in either byte order, hence the same position for both reads.
std::optional<std::uint32_t> exif_value(Bytes app1, const ExifEntry& entry, bool little_endian) {
  if (entry.count != 1) return std::nullopt;
  if (entry.type == tiff_type::kShort) return read_tiff_u16(app1, entry.value_pos, little_endian);
  if (entry.type == tiff_type::kLong) return read_tiff_u32(app1, entry.value_pos, little_endian);
  return std::nullopt;
}

// The result points into `entries` and is valid only while that vector lives and is not changed.
const ExifEntry* find_entry(const std::vector<ExifEntry>& entries, std::uint16_t tag) {
  const auto found = std::find_if(entries.begin(), entries.end(), [tag](const ExifEntry& e) { return e.tag == tag; });
  return found == entries.end() ? nullptr : &*found;
}

// Passes over entries that have the tag but another count, so a later one with count 1 is still
// found; find_entry would stop at the first.
const ExifEntry* find_single_entry(const ExifIfd& ifd, std::uint16_t tag) {
  const auto found = std::find_if(ifd.entries.begin(), ifd.entries.end(),
                                  [tag](const ExifEntry& e) { return e.tag == tag && e.count == 1; });
  return found == ifd.entries.end() ? nullptr : &*found;
}

}  // namespace kestrova
