#include "engine-core/jpeg/exif_thumbnail.h"

#include <algorithm>
#include <array>

#include "engine-core/jpeg/exif.h"
#include "engine-core/jpeg/frame.h"
#include "engine-core/jpeg/segments.h"

namespace kestrova {
namespace {

using Bytes = std::span<const std::uint8_t>;

namespace tag {
constexpr std::uint16_t kCompression = 0x0103;
constexpr std::uint16_t kStripOffsets = 0x0111;
constexpr std::uint16_t kStripByteCounts = 0x0117;
constexpr std::uint16_t kXResolution = 0x011A;
constexpr std::uint16_t kYResolution = 0x011B;
constexpr std::uint16_t kResolutionUnit = 0x0128;
constexpr std::uint16_t kJpegOffset = 0x0201;
constexpr std::uint16_t kJpegLength = 0x0202;
constexpr std::uint16_t kGpsIfdPointer = 0x8825;
constexpr std::uint16_t kInteropIfdPointer = 0xA005;
}  // namespace tag

constexpr std::uint16_t kRationalType = 5;
constexpr std::uint16_t kIfdType = 13;
constexpr std::uint64_t kTiffHeaderSize = 8;
constexpr std::uint64_t kEntrySize = 12;
constexpr std::uint16_t kJpegCompression = 6;
constexpr std::uint16_t kInches = 2;
// The length field counts itself and the payload and holds at most 65,535.
constexpr std::size_t kLargestSegment = 2 + 65535;

// Bytes each value of a TIFF type takes; 0 for a type TIFF does not define,
// whose values cannot be located.
std::uint64_t type_size(std::uint16_t type) {
  switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: case 13: return 4;
    case 5: case 10: case 12: return 8;
    default: return 0;
  }
}

// Positions within the segment, end excluded. Offsets from the file are
// added in 64 bits, so no range wraps round.
struct Range {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
};

struct Directory {
  std::vector<ExifEntry> entries;
  Range bytes;  // the entry count, the entries and the next-directory offset
};

struct ExifLayout {
  bool little_endian = false;
  Directory ifd0;
  std::uint64_t link_pos = 0;  // IFD0's next-directory offset
};

Range directory_range(std::uint64_t tiff_offset, std::size_t entries) {
  const std::uint64_t begin = kTiffStart + tiff_offset;
  return {begin, begin + 2 + kEntrySize * entries + 4};
}

std::optional<Directory> read_directory(Bytes app1, bool little_endian, std::uint64_t tiff_offset) {
  std::optional<std::vector<ExifEntry>> entries = read_ifd(app1, little_endian, tiff_offset);
  if (!entries) return std::nullopt;
  const Range bytes = directory_range(tiff_offset, entries->size());
  return Directory{std::move(*entries), bytes};
}

std::optional<ExifLayout> read_layout(Bytes app1) {
  const std::optional<ExifIfd> ifd0 = parse_exif_ifd(app1, ExifDirectory::ifd0);
  if (!ifd0) return std::nullopt;
  // parse_exif_ifd has read this offset already, so it fits.
  const std::uint32_t offset = *read_tiff_u32(app1, kTiffStart + 4, ifd0->little_endian);
  ExifLayout layout;
  layout.little_endian = ifd0->little_endian;
  layout.ifd0 = {ifd0->entries, directory_range(offset, ifd0->entries.size())};
  layout.link_pos = layout.ifd0.bytes.end - 4;
  return layout;
}

// The second directory's offset, when IFD0 links one.
std::optional<std::uint32_t> thumbnail_link(Bytes app1, const ExifLayout& layout) {
  const std::optional<std::uint32_t> link = read_tiff_u32(app1, layout.link_pos, layout.little_endian);
  if (!link || *link == 0) return std::nullopt;
  return link;
}

const ExifEntry* find_entry(const std::vector<ExifEntry>& entries, std::uint16_t wanted) {
  const auto found =
      std::find_if(entries.begin(), entries.end(), [wanted](const ExifEntry& e) { return e.tag == wanted; });
  return found == entries.end() ? nullptr : &*found;
}

// Where an entry's values lie when they do not fit its 4-byte field;
// nothing when they do. `known` is false for a type of unknown size.
struct ValueBytes {
  std::optional<Range> range;
  bool known = true;
};

ValueBytes value_bytes(Bytes app1, const ExifEntry& entry, bool little_endian) {
  const std::uint64_t each = type_size(entry.type);
  if (each == 0) return {std::nullopt, false};
  const std::uint64_t size = each * entry.count;
  if (size <= 4) return {};
  const std::optional<std::uint32_t> offset = read_tiff_u32(app1, entry.value_pos, little_endian);
  if (!offset) return {};
  const std::uint64_t begin = kTiffStart + *offset;
  return {Range{begin, begin + size}};
}

// The bytes that the segment's other structures own: the headers, IFD0, the
// Exif, GPS and interoperability directories and all their values. What is
// claimed here is never overwritten, and the segment is never cut before it.
class Claims {
 public:
  explicit Claims(std::size_t size) : claimed_(size, false) {}

  void claim(Range range) {
    const std::uint64_t end = std::min<std::uint64_t>(range.end, claimed_.size());
    for (std::uint64_t i = range.begin; i < end; ++i) claimed_[i] = true;
    if (range.begin < end) end_ = std::max(end_, end);
  }

  void claim_directory(Bytes app1, const Directory& directory, bool little_endian) {
    claim(directory.bytes);
    for (const ExifEntry& entry : directory.entries) {
      const ValueBytes values = value_bytes(app1, entry, little_endian);
      if (!values.known) complete_ = false;
      if (values.range) claim(*values.range);
    }
  }

  bool claimed(std::uint64_t position) const { return claimed_[position]; }
  std::uint64_t end() const { return end_; }
  // False when some value's size could not be told, so the claims may miss
  // bytes: the segment is then never cut.
  bool complete() const { return complete_; }

 private:
  std::vector<bool> claimed_;
  std::uint64_t end_ = 0;
  bool complete_ = true;
};

std::optional<std::uint32_t> pointer_value(Bytes app1, const ExifEntry* entry, bool little_endian) {
  if (entry == nullptr || entry->count != 1) return std::nullopt;
  if (entry->type != tiff_type::kLong && entry->type != kIfdType) return std::nullopt;
  return read_tiff_u32(app1, entry->value_pos, little_endian);
}

void claim_sub_directory(Bytes app1, const ExifEntry* pointer, bool little_endian, Claims& claims,
                         std::optional<Directory>* read = nullptr) {
  const std::optional<std::uint32_t> offset = pointer_value(app1, pointer, little_endian);
  if (!offset) return;
  std::optional<Directory> directory = read_directory(app1, little_endian, *offset);
  if (!directory) return;
  claims.claim_directory(app1, *directory, little_endian);
  if (read != nullptr) *read = std::move(directory);
}

Claims claim_everything_but_thumbnail(Bytes app1, const ExifLayout& layout) {
  Claims claims(app1.size());
  claims.claim({0, kTiffStart + kTiffHeaderSize});
  claims.claim_directory(app1, layout.ifd0, layout.little_endian);
  const bool le = layout.little_endian;
  std::optional<Directory> exif;
  claim_sub_directory(app1, find_entry(layout.ifd0.entries, exif_tag::kExifIfdPointer), le, claims, &exif);
  claim_sub_directory(app1, find_entry(layout.ifd0.entries, tag::kGpsIfdPointer), le, claims);
  if (exif) claim_sub_directory(app1, find_entry(exif->entries, tag::kInteropIfdPointer), le, claims);
  return claims;
}

// One value of a SHORT or LONG array entry.
std::optional<std::uint32_t> array_value(Bytes app1, const ExifEntry& entry, std::uint64_t index, bool le) {
  const std::uint64_t each = entry.type == tiff_type::kShort ? 2 : entry.type == tiff_type::kLong ? 4 : 0;
  if (each == 0 || index >= entry.count) return std::nullopt;
  std::uint64_t base = entry.value_pos;
  if (each * entry.count > 4) {
    const std::optional<std::uint32_t> offset = read_tiff_u32(app1, entry.value_pos, le);
    if (!offset) return std::nullopt;
    base = kTiffStart + *offset;
  }
  const std::uint64_t at = base + each * index;
  if (each == 2) {
    const std::optional<std::uint16_t> value = read_tiff_u16(app1, at, le);
    return value ? std::optional<std::uint32_t>(*value) : std::nullopt;
  }
  return read_tiff_u32(app1, at, le);
}

std::optional<Range> jpeg_thumbnail_range(Bytes app1, const std::vector<ExifEntry>& ifd1, bool le) {
  const ExifEntry* offset = find_entry(ifd1, tag::kJpegOffset);
  const ExifEntry* length = find_entry(ifd1, tag::kJpegLength);
  if (offset == nullptr || length == nullptr) return std::nullopt;
  const std::optional<std::uint32_t> at = exif_value(app1, *offset, le);
  const std::optional<std::uint32_t> size = exif_value(app1, *length, le);
  if (!at || !size) return std::nullopt;
  return Range{kTiffStart + *at, kTiffStart + std::uint64_t{*at} + *size};
}

// Everything of the thumbnail: its directory, the directory's values, the
// JPEG it points to and, for an uncompressed thumbnail, its strips.
std::vector<Range> thumbnail_ranges(Bytes app1, const Directory& ifd1, bool le) {
  std::vector<Range> ranges{ifd1.bytes};
  for (const ExifEntry& entry : ifd1.entries)
    if (const ValueBytes values = value_bytes(app1, entry, le); values.range) ranges.push_back(*values.range);
  if (const std::optional<Range> jpeg = jpeg_thumbnail_range(app1, ifd1.entries, le)) ranges.push_back(*jpeg);
  const ExifEntry* offsets = find_entry(ifd1.entries, tag::kStripOffsets);
  const ExifEntry* counts = find_entry(ifd1.entries, tag::kStripByteCounts);
  if (offsets != nullptr && counts != nullptr) {
    // Every strip's numbers must be read from the segment, so a count of
    // billions ends at the segment's end.
    for (std::uint64_t i = 0; i < offsets->count && i < counts->count; ++i) {
      const std::optional<std::uint32_t> at = array_value(app1, *offsets, i, le);
      const std::optional<std::uint32_t> size = array_value(app1, *counts, i, le);
      if (!at || !size) break;
      ranges.push_back({kTiffStart + *at, kTiffStart + std::uint64_t{*at} + *size});
    }
  }
  return ranges;
}

void put_u16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value, bool le) {
  out[at + (le ? 0 : 1)] = static_cast<std::uint8_t>(value);
  out[at + (le ? 1 : 0)] = static_cast<std::uint8_t>(value >> 8);
}

void put_u32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value, bool le) {
  for (std::size_t i = 0; i < 4; ++i) out[at + (le ? i : 3 - i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

void append_u16(std::vector<std::uint8_t>& out, std::uint32_t value, bool le) {
  out.resize(out.size() + 2);
  put_u16(out, out.size() - 2, value, le);
}

void append_u32(std::vector<std::uint8_t>& out, std::uint32_t value, bool le) {
  out.resize(out.size() + 4);
  put_u32(out, out.size() - 4, value, le);
}

void set_segment_length(std::vector<std::uint8_t>& segment) {
  const std::size_t length = segment.size() - 2;
  segment[2] = static_cast<std::uint8_t>(length >> 8);
  segment[3] = static_cast<std::uint8_t>(length);
}

// A RATIONAL's 8 bytes as stored, when the entry holds one whose numerator
// and denominator are not 0.
std::optional<std::array<std::uint8_t, 8>> stored_rational(Bytes app1, const std::vector<ExifEntry>& entries,
                                                           std::uint16_t wanted, bool le) {
  const ExifEntry* entry = find_entry(entries, wanted);
  if (entry == nullptr || entry->type != kRationalType || entry->count != 1) return std::nullopt;
  const std::optional<Range> at = value_bytes(app1, *entry, le).range;
  if (!at || at->end > app1.size()) return std::nullopt;
  if (read_tiff_u32(app1, at->begin, le).value_or(0) == 0 || read_tiff_u32(app1, at->begin + 4, le).value_or(0) == 0)
    return std::nullopt;
  std::array<std::uint8_t, 8> bytes{};
  std::copy_n(app1.begin() + static_cast<std::ptrdiff_t>(at->begin), 8, bytes.begin());
  return bytes;
}

std::optional<std::uint32_t> stored_unit(Bytes app1, const std::vector<ExifEntry>& entries, bool le) {
  const ExifEntry* entry = find_entry(entries, tag::kResolutionUnit);
  if (entry == nullptr) return std::nullopt;
  const std::optional<std::uint32_t> unit = exif_value(app1, *entry, le);
  if (!unit || *unit < 1 || *unit > 3) return std::nullopt;
  return unit;
}

// What the new directory says of the thumbnail's resolution: the old
// thumbnail's, else the main picture's, else 72 dots per inch.
struct Resolution {
  std::array<std::uint8_t, 8> x{};
  std::array<std::uint8_t, 8> y{};
  std::uint32_t unit = kInches;
};

Resolution resolution_for(Bytes app1, const ExifLayout& layout, const std::vector<ExifEntry>& ifd1) {
  const bool le = layout.little_endian;
  std::array<std::uint8_t, 8> seventy_two{};
  seventy_two[le ? 0 : 3] = 72;
  seventy_two[le ? 4 : 7] = 1;

  const auto pick = [&](std::uint16_t wanted) {
    if (auto own = stored_rational(app1, ifd1, wanted, le)) return *own;
    if (auto main = stored_rational(app1, layout.ifd0.entries, wanted, le)) return *main;
    return seventy_two;
  };
  Resolution r;
  r.x = pick(tag::kXResolution);
  r.y = pick(tag::kYResolution);
  r.unit = stored_unit(app1, ifd1, le).value_or(stored_unit(app1, layout.ifd0.entries, le).value_or(kInches));
  return r;
}

// The segment with the old thumbnail gone: IFD0's link 0, the thumbnail's
// bytes zeroed, and cut off when they end the segment.
std::vector<std::uint8_t> without_thumbnail(Bytes app1, const ExifLayout& layout, const Claims& claims,
                                            const std::vector<Range>& ranges) {
  std::vector<std::uint8_t> out(app1.begin(), app1.end());
  std::uint64_t first = out.size();
  for (const Range& range : ranges) {
    const std::uint64_t end = std::min<std::uint64_t>(range.end, out.size());
    if (range.begin >= end) continue;
    first = std::min(first, range.begin);
    for (std::uint64_t i = range.begin; i < end; ++i)
      if (!claims.claimed(i)) out[i] = 0;
  }
  put_u32(out, layout.link_pos, 0, layout.little_endian);
  // Bytes after the thumbnail that are not zero belong to something the
  // claims do not know, which may be found by an offset: then nothing is cut.
  const bool ends_segment = claims.complete() && first >= claims.end() && first >= kTiffStart + kTiffHeaderSize &&
                            std::all_of(out.begin() + static_cast<std::ptrdiff_t>(first), out.end(),
                                        [](std::uint8_t b) { return b == 0; });
  if (ends_segment) out.resize(first);
  set_segment_length(out);
  return out;
}

// Appends a second directory with the thumbnail and links IFD0 to it;
// nothing when the segment would grow too long.
std::optional<std::vector<std::uint8_t>> with_thumbnail(std::vector<std::uint8_t> out, const ExifLayout& layout,
                                                        const Resolution& resolution, Bytes thumbnail) {
  const bool le = layout.little_endian;
  constexpr std::uint32_t kEntries = 6;
  constexpr std::uint32_t kDirectorySize = 2 + kEntries * kEntrySize + 4;
  // TIFF wants directories and values at even offsets.
  if ((out.size() - kTiffStart) % 2 != 0) out.push_back(0);
  const std::size_t grown = out.size() + kDirectorySize + 16 + thumbnail.size();
  if (grown > kLargestSegment) return std::nullopt;

  const auto directory = static_cast<std::uint32_t>(out.size() - kTiffStart);
  const std::uint32_t x_at = directory + kDirectorySize;
  const std::uint32_t y_at = x_at + 8;
  const std::uint32_t jpeg_at = y_at + 8;
  out.reserve(grown);
  const auto entry = [&](std::uint16_t id, std::uint16_t type, std::uint32_t value) {
    append_u16(out, id, le);
    append_u16(out, type, le);
    append_u32(out, 1, le);
    if (type == tiff_type::kShort) {
      append_u16(out, value, le);
      append_u16(out, 0, le);
    } else {
      append_u32(out, value, le);
    }
  };
  append_u16(out, kEntries, le);
  entry(tag::kCompression, tiff_type::kShort, kJpegCompression);
  entry(tag::kXResolution, kRationalType, x_at);
  entry(tag::kYResolution, kRationalType, y_at);
  entry(tag::kResolutionUnit, tiff_type::kShort, resolution.unit);
  entry(tag::kJpegOffset, tiff_type::kLong, jpeg_at);
  entry(tag::kJpegLength, tiff_type::kLong, static_cast<std::uint32_t>(thumbnail.size()));
  append_u32(out, 0, le);
  out.insert(out.end(), resolution.x.begin(), resolution.x.end());
  out.insert(out.end(), resolution.y.begin(), resolution.y.end());
  out.insert(out.end(), thumbnail.begin(), thumbnail.end());
  put_u32(out, layout.link_pos, directory, le);
  set_segment_length(out);
  return out;
}

}  // namespace

std::optional<ExifThumbnailFound> find_exif_thumbnail(Bytes app1) {
  const std::optional<ExifLayout> layout = read_layout(app1);
  if (!layout) return std::nullopt;
  const std::optional<std::uint32_t> link = thumbnail_link(app1, *layout);
  if (!link) return std::nullopt;
  ExifThumbnailFound found;
  const std::optional<std::vector<ExifEntry>> ifd1 = read_ifd(app1, layout->little_endian, *link);
  if (!ifd1) return found;
  const std::optional<Range> jpeg = jpeg_thumbnail_range(app1, *ifd1, layout->little_endian);
  if (!jpeg || jpeg->end > app1.size()) return found;
  const Bytes bytes = app1.subspan(jpeg->begin, jpeg->end - jpeg->begin);
  if (const std::optional<FrameInfo> frame = frame_info(bytes)) found.long_side = std::max(frame->width, frame->height);
  return found;
}

std::optional<ExifThumbnailFound> find_exif_thumbnail_in_jpeg(Bytes jpeg) {
  const OrErrorText<SegmentScan> scan = scan_segments(jpeg);
  if (!scan) return std::nullopt;
  for (const JpegSegment& segment : scan->segments) {
    if (segment.marker != jpeg_marker::kApp1) continue;
    if (std::optional<ExifThumbnailFound> found = find_exif_thumbnail(segment_bytes(jpeg, segment))) return found;
  }
  return std::nullopt;
}

ThumbnailEdit replace_exif_thumbnail(Bytes app1, Bytes thumbnail) {
  if (!is_exif_segment(app1)) return {};
  const std::optional<ExifLayout> layout = read_layout(app1);
  if (!layout) return {ThumbnailEditKind::unreadable, {}};
  const std::optional<std::uint32_t> link = thumbnail_link(app1, *layout);
  if (!link) return {};

  const Claims claims = claim_everything_but_thumbnail(app1, *layout);
  // A second directory that cannot be read holds nothing a reader finds;
  // only the link to it goes.
  std::optional<Directory> ifd1 = read_directory(app1, layout->little_endian, *link);
  const std::vector<ExifEntry> no_entries;
  const std::vector<ExifEntry>& ifd1_entries = ifd1 ? ifd1->entries : no_entries;
  const Resolution resolution = resolution_for(app1, *layout, ifd1_entries);
  const std::vector<Range> ranges =
      ifd1 ? thumbnail_ranges(app1, *ifd1, layout->little_endian) : std::vector<Range>{};

  std::vector<std::uint8_t> removed = without_thumbnail(app1, *layout, claims, ranges);
  if (!thumbnail.empty()) {
    if (std::optional<std::vector<std::uint8_t>> replaced = with_thumbnail(removed, *layout, resolution, thumbnail))
      return {ThumbnailEditKind::replaced, std::move(*replaced)};
  }
  return {ThumbnailEditKind::removed, std::move(removed)};
}

}  // namespace kestrova
