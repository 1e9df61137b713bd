// Reading the TIFF directories inside a JPEG's Exif APP1 segment. Every
// position is relative to the segment (from its 0xFF), every read is bounded
// by the segment's length, and offsets are added in 64 bits, so a directory
// offset near 2^32 cannot wrap round into the segment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine-core/jpeg/segments.h"

namespace kestrova {

namespace exif_tag {
inline constexpr std::uint16_t kImageWidth = 0x0100;
inline constexpr std::uint16_t kImageLength = 0x0101;
inline constexpr std::uint16_t kOrientation = 0x0112;
inline constexpr std::uint16_t kExifIfdPointer = 0x8769;
inline constexpr std::uint16_t kGpsIfdPointer = 0x8825;
inline constexpr std::uint16_t kInteropIfdPointer = 0xA005;
inline constexpr std::uint16_t kPixelXDimension = 0xA002;
inline constexpr std::uint16_t kPixelYDimension = 0xA003;
}  // namespace exif_tag

namespace tiff_type {
inline constexpr std::uint16_t kShort = 3;
inline constexpr std::uint16_t kLong = 4;
inline constexpr std::uint16_t kRational = 5;
inline constexpr std::uint16_t kIfd = 13;
}  // namespace tiff_type

// Where the TIFF data starts in an Exif APP1 segment: after FF E1, the
// length and "Exif" with two zero bytes. TIFF offsets count from here.
inline constexpr std::size_t kTiffStart = 10;
// The TIFF header ("II" or "MM", 42, IFD0's offset) and one directory entry.
inline constexpr std::size_t kTiffHeaderSize = 8;
inline constexpr std::size_t kTiffEntrySize = 12;

// Bytes a directory of `entries` entries takes: count, entries, next link.
constexpr std::size_t tiff_directory_size(std::size_t entries) { return 2 + kTiffEntrySize * entries + 4; }

// Bytes each value of a TIFF type takes; 0 for a type TIFF does not define,
// whose values cannot be located.
std::uint64_t tiff_type_size(std::uint16_t type);

struct ExifEntry {
  std::size_t value_pos = 0;  // of the 4-byte value field, within the segment
  std::uint32_t count = 0;
  std::uint16_t tag = 0;
  std::uint16_t type = 0;

  bool operator==(const ExifEntry&) const = default;
};

struct ExifIfd {
  std::vector<ExifEntry> entries;  // in file order
  bool little_endian = false;      // "II"; false for "MM"
};

enum class ExifDirectory { ifd0, exif };

// Whether the segment (from its 0xFF) carries "Exif" and two zero bytes.
bool is_exif_segment(std::span<const std::uint8_t> app1);

// The first APP1 segment before the first scan that carries Exif; later ones
// are never looked at.
std::optional<JpegSegment> first_exif_segment(std::span<const std::uint8_t> jpeg, const SegmentScan& scan);

// IFD0, or the Exif sub-directory that IFD0's tag 0x8769 points to. Nothing
// when the header is not Exif with "II" or "MM", or the directory does not
// lie wholly inside the segment.
std::optional<ExifIfd> parse_exif_ifd(std::span<const std::uint8_t> app1, ExifDirectory which);

// The directory at a TIFF offset (at least 8, past the TIFF header). Values
// stored elsewhere through offsets are never followed.
std::optional<std::vector<ExifEntry>> read_ifd(std::span<const std::uint8_t> app1, bool little_endian,
                                               std::uint64_t tiff_offset);

// Numbers at a position within the segment; nothing when they do not fit.
std::optional<std::uint16_t> read_tiff_u16(std::span<const std::uint8_t> app1, std::uint64_t position,
                                           bool little_endian);
std::optional<std::uint32_t> read_tiff_u32(std::span<const std::uint8_t> app1, std::uint64_t position,
                                           bool little_endian);

// The value of a SHORT or LONG entry with count 1; nothing for any other.
std::optional<std::uint32_t> exif_value(std::span<const std::uint8_t> app1, const ExifEntry& entry,
                                        bool little_endian);

// The first entry with this tag, whatever its type and count, if any.
const ExifEntry* find_entry(const std::vector<ExifEntry>& entries, std::uint16_t tag);

// The first entry with this tag and count 1, if any.
const ExifEntry* find_single_entry(const ExifIfd& ifd, std::uint16_t tag);

}  // namespace kestrova
