/*
 * Works out which byte ranges of an Exif segment belong to its directories and to the values
 * stored outside their entries. read_exif_layout gathers the directories that known pointers lead
 * to from IFD0, and claim_exif_structures turns that layout into ranges, clamped and merged.
 * ranges_outside then lets a caller subtract one such list from another. Everything is expressed
 * as positions, so a layout is only meaningful with the segment it was read from.
 */
#include "engine-core/jpeg/exif_claims.h"

#include <algorithm>

namespace kestrova {
namespace {

using Bytes = std::span<const std::uint8_t>;

// IFD0 at TIFF offset 8 with two entries begins at 18 and takes 2 + 24 + 4 = 30 bytes, which gives
// the range 18 to 48.
ByteRange directory_range(std::uint64_t tiff_offset, std::size_t entries) {
  const std::uint64_t begin = kTiffStart + tiff_offset;
  return {begin, begin + tiff_directory_size(entries)};
}

// A missing entry, a count other than 1 and an unsuitable type all count as no pointer, so visit
// handles them alike.
std::optional<std::uint32_t> pointer_value(Bytes app1, const ExifEntry* entry, bool little_endian) {
  if (entry == nullptr || entry->count != 1) return std::nullopt;
  if (entry->type != tiff_type::kLong && entry->type != tiff_type::kIfd) return std::nullopt;
  return read_tiff_u32(app1, entry->value_pos, little_endian);
}

// The index in layout.directories of the directory that the entry tagged
// `pointer_tag` in directory `from` leads to, read and listed when it is new;
// nothing when it cannot be read. An index, not a pointer: listing the next
// directory may move the others.
std::optional<std::size_t> visit(Bytes app1, ExifLayout& layout, std::uint16_t pointer_tag, std::size_t from) {
  const ExifEntry* pointer = find_entry(layout.directories[from].entries, pointer_tag);
  const std::optional<std::uint32_t> offset = pointer_value(app1, pointer, layout.little_endian);
  if (!offset) return std::nullopt;
  // Looked up before reading, so a pointer back to a listed directory gives that one's index and
  // adds no second copy.
  if (const ExifDirectoryBytes* listed = layout.directory_at(*offset))
    return static_cast<std::size_t>(listed - layout.directories.data());
  std::optional<ExifDirectoryBytes> directory = read_exif_directory(app1, layout.little_endian, *offset);
  if (!directory) return std::nullopt;
  layout.directories.push_back(std::move(*directory));
  return layout.directories.size() - 1;
}

}  // namespace

std::vector<ByteRange> merge_ranges(std::vector<ByteRange> ranges) {
  std::erase_if(ranges, [](const ByteRange& r) { return r.begin >= r.end; });
  std::sort(ranges.begin(), ranges.end(), [](const ByteRange& a, const ByteRange& b) { return a.begin < b.begin; });
  std::vector<ByteRange> merged;
  for (const ByteRange& range : ranges) {
    // In order of start, a range can only join the last merged one. 0-18, 18-48, 60-70 and 62-66
    // become 0-48 and 60-70; the max keeps the end at 70 when the later range lies inside.
    if (!merged.empty() && range.begin <= merged.back().end) {
      merged.back().end = std::max(merged.back().end, range.end);
    } else {
      merged.push_back(range);
    }
  }
  return merged;
}

std::vector<ByteRange> ranges_outside(const std::vector<ByteRange>& ranges, const std::vector<ByteRange>& taken) {
  std::vector<ByteRange> outside;
  auto next_taken = taken.begin();
  for (ByteRange rest : ranges) {
    // Taken ranges that end before this one starts cannot cut any later one.
    while (next_taken != taken.end() && next_taken->end <= rest.begin) ++next_taken;
    // A separate iterator is used because a taken range that reaches past this range may also cut
    // the next one. For 10-50 with 20-30 and 40-60 taken, the pieces are 10-20 and 30-40, and
    // nothing is left after the loop.
    for (auto t = next_taken; t != taken.end() && t->begin < rest.end; ++t) {
      if (t->begin > rest.begin) outside.push_back({rest.begin, t->begin});
      rest.begin = std::max(rest.begin, t->end);
      if (rest.begin >= rest.end) break;
    }
    if (rest.begin < rest.end) outside.push_back(rest);
  }
  return outside;
}

std::optional<ExifDirectoryBytes> read_exif_directory(Bytes app1, bool little_endian, std::uint32_t tiff_offset) {
  std::optional<std::vector<ExifEntry>> entries = read_ifd(app1, little_endian, tiff_offset);
  if (!entries) return std::nullopt;
  const ByteRange bytes = directory_range(tiff_offset, entries->size());
  return ExifDirectoryBytes{tiff_offset, std::move(*entries), bytes};
}

const ExifDirectoryBytes* ExifLayout::directory_at(std::uint32_t offset) const {
  for (const ExifDirectoryBytes& directory : directories)
    if (directory.offset == offset) return &directory;
  return nullptr;
}

std::optional<ExifLayout> read_exif_layout(Bytes app1) {
  const std::optional<ExifIfd> ifd0 = parse_exif_ifd(app1, ExifDirectory::ifd0);
  if (!ifd0) return std::nullopt;
  // parse_exif_ifd has read this offset already, so it fits.
  const std::uint32_t offset = *read_tiff_u32(app1, kTiffStart + 4, ifd0->little_endian);
  ExifLayout layout;
  layout.little_endian = ifd0->little_endian;
  const ByteRange bytes = directory_range(offset, ifd0->entries.size());
  // The link is the directory's last four bytes: at 44 for a directory that spans 18 to 48.
  layout.link_pos = bytes.end - 4;
  layout.directories.push_back({offset, ifd0->entries, bytes});

  // The interoperability pointer is looked up in the Exif directory, so that one must be visited
  // first. A directory that cannot be read is left out without failing the layout.
  const std::optional<std::size_t> exif = visit(app1, layout, exif_tag::kExifIfdPointer, 0);
  visit(app1, layout, exif_tag::kGpsIfdPointer, 0);
  if (exif) visit(app1, layout, exif_tag::kInteropIfdPointer, *exif);
  return layout;
}

ValueBytes value_bytes(Bytes app1, const ExifEntry& entry, bool little_endian) {
  const std::uint64_t each = tiff_type_size(entry.type);
  if (each == 0) return {std::nullopt, false};
  // The product is taken in 64 bits, where 8 times any 32-bit count fits. Two SHORTs make 4 bytes
  // and stay in the field; three make 6 and lie at the stored offset.
  const std::uint64_t size = each * entry.count;
  if (size <= 4) return {};
  const std::optional<std::uint32_t> offset = read_tiff_u32(app1, entry.value_pos, little_endian);
  if (!offset) return {};
  const std::uint64_t begin = kTiffStart + *offset;
  return {ByteRange{begin, begin + size}};
}

ExifClaims claim_exif_structures(Bytes app1, const ExifLayout& layout) {
  ExifClaims claims;
  std::vector<ByteRange> ranges{{0, kTiffStart + kTiffHeaderSize}};
  for (const ExifDirectoryBytes& directory : layout.directories) {
    ranges.push_back(directory.bytes);
    for (const ExifEntry& entry : directory.entries) {
      const ValueBytes values = value_bytes(app1, entry, layout.little_endian);
      // An unknown type does not stop the walk; the remaining ranges are still collected, and the
      // flag tells the caller that the list may be short.
      if (!values.known) claims.complete = false;
      if (values.range) ranges.push_back(*values.range);
    }
  }
  // Must come before the merge: in a 100-byte segment a range of 120-130 turns into 120-100, which
  // merge_ranges drops as empty.
  for (ByteRange& range : ranges) range.end = std::min<std::uint64_t>(range.end, app1.size());
  claims.ranges = merge_ranges(std::move(ranges));
  return claims;
}

}  // namespace kestrova
