// Which bytes of an Exif APP1 segment its directories own: the headers,
// IFD0, the Exif, GPS and interoperability directories and every value they
// point to. An edit that takes something else out of the segment (its
// thumbnail) leaves these bytes alone.
//
// The work is linear in the segment's length whatever the directories point
// at: each directory is read once, however many pointers lead to it, and
// the owned bytes are kept as sorted, merged ranges, never byte by byte.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine-core/jpeg/exif.h"

namespace kestrova {

// Positions within the segment, end excluded. Offsets from the file are
// added in 64 bits, so no range wraps round; a range may reach past the
// segment's end.
struct ByteRange {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;

  bool operator==(const ByteRange&) const = default;
};

// The ranges in order of their start, those that overlap or touch joined,
// the empty ones dropped.
std::vector<ByteRange> merge_ranges(std::vector<ByteRange> ranges);

// The parts of `ranges` that lie in none of `taken`; both sorted and merged
// (merge_ranges), and so is the result.
std::vector<ByteRange> ranges_outside(const std::vector<ByteRange>& ranges, const std::vector<ByteRange>& taken);

struct ExifDirectoryBytes {
  std::uint32_t offset = 0;          // from the TIFF header
  std::vector<ExifEntry> entries;
  ByteRange bytes;                   // the entry count, the entries and the next-directory link
};

// The directories a reader reaches from IFD0, each read once: `directories`
// holds IFD0 first, then the Exif, GPS and interoperability directories
// that could be read and are not one already listed. A pointer that leads
// back to a listed directory adds nothing.
struct ExifLayout {
  bool little_endian = false;
  std::vector<ExifDirectoryBytes> directories;
  std::uint64_t link_pos = 0;  // IFD0's next-directory link, within the segment

  const ExifDirectoryBytes& ifd0() const { return directories.front(); }
  // The listed directory at that TIFF offset, if any.
  const ExifDirectoryBytes* directory_at(std::uint32_t offset) const;
};

// Nothing when the segment is not Exif or IFD0 cannot be read.
std::optional<ExifLayout> read_exif_layout(std::span<const std::uint8_t> app1);

// The directory at a TIFF offset with the bytes it takes; nothing when it
// does not lie wholly inside the segment.
std::optional<ExifDirectoryBytes> read_exif_directory(std::span<const std::uint8_t> app1, bool little_endian,
                                                      std::uint32_t tiff_offset);

// Where an entry's values lie when they do not fit its 4-byte field;
// nothing when they do. `known` is false for a type of unknown size.
struct ValueBytes {
  std::optional<ByteRange> range;
  bool known = true;
};
ValueBytes value_bytes(std::span<const std::uint8_t> app1, const ExifEntry& entry, bool little_endian);

struct ExifClaims {
  std::vector<ByteRange> ranges;  // merged, and clamped to the segment
  // False when some value's size could not be told, so the ranges may miss
  // bytes that something owns.
  bool complete = true;

  // One past the last owned byte; 0 when nothing is owned.
  std::uint64_t end() const { return ranges.empty() ? 0 : ranges.back().end; }
};

// The bytes the segment's header and the layout's directories own.
ExifClaims claim_exif_structures(std::span<const std::uint8_t> app1, const ExifLayout& layout);

}  // namespace kestrova
