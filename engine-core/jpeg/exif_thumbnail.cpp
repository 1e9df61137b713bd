#include "engine-core/jpeg/exif_thumbnail.h"

#include <algorithm>
#include <array>

#include "engine-core/jpeg/exif.h"
#include "engine-core/jpeg/exif_claims.h"
#include "engine-core/jpeg/frame.h"
#include "engine-core/jpeg/segments.h"
#include "engine-core/jpeg/tiff_writer.h"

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
}  // namespace tag

constexpr std::uint16_t kJpegCompression = 6;
// Compression, X and Y resolution, resolution unit, the JPEG's offset and
// length: what the new second directory always says.
constexpr std::size_t kWrittenEntries = 6;
constexpr std::uint16_t kInches = 2;
// The length field counts itself and the payload and holds at most 65,535.
constexpr std::size_t kLargestSegment = 2 + 65535;

// The second directory's offset, when IFD0 links one.
std::optional<std::uint32_t> thumbnail_link(Bytes app1, const ExifLayout& layout) {
  const std::optional<std::uint32_t> link = read_tiff_u32(app1, layout.link_pos, layout.little_endian);
  if (!link || *link == 0) return std::nullopt;
  return link;
}

// The directory IFD0 links to: one of the layout's own when the link leads
// back to it (it is not read again), else read into `own`; nothing when it
// cannot be read.
const ExifDirectoryBytes* second_directory(Bytes app1, const ExifLayout& layout, std::uint32_t link,
                                           std::optional<ExifDirectoryBytes>& own) {
  if (const ExifDirectoryBytes* shared = layout.directory_at(link)) return shared;
  own = read_exif_directory(app1, layout.little_endian, link);
  return own ? &*own : nullptr;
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

std::optional<ByteRange> jpeg_thumbnail_range(Bytes app1, const std::vector<ExifEntry>& ifd1, bool le) {
  const ExifEntry* offset = find_entry(ifd1, tag::kJpegOffset);
  const ExifEntry* length = find_entry(ifd1, tag::kJpegLength);
  if (offset == nullptr || length == nullptr) return std::nullopt;
  const std::optional<std::uint32_t> at = exif_value(app1, *offset, le);
  const std::optional<std::uint32_t> size = exif_value(app1, *length, le);
  if (!at || !size) return std::nullopt;
  return ByteRange{kTiffStart + *at, kTiffStart + std::uint64_t{*at} + *size};
}

// Everything of the thumbnail: its directory, the directory's values, the
// JPEG it points to and, for an uncompressed thumbnail, its strips.
std::vector<ByteRange> thumbnail_ranges(Bytes app1, const ExifDirectoryBytes& ifd1, bool le) {
  std::vector<ByteRange> ranges{ifd1.bytes};
  for (const ExifEntry& entry : ifd1.entries)
    if (const ValueBytes values = value_bytes(app1, entry, le); values.range) ranges.push_back(*values.range);
  if (const std::optional<ByteRange> jpeg = jpeg_thumbnail_range(app1, ifd1.entries, le)) ranges.push_back(*jpeg);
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
  if (entry == nullptr || entry->type != tiff_type::kRational || entry->count != 1) return std::nullopt;
  const std::optional<ByteRange> at = value_bytes(app1, *entry, le).range;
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
  const std::vector<ExifEntry>& ifd0 = layout.ifd0().entries;
  std::array<std::uint8_t, 8> seventy_two{};
  seventy_two[le ? 0 : 3] = 72;
  seventy_two[le ? 4 : 7] = 1;

  const auto pick = [&](std::uint16_t wanted) {
    if (auto own = stored_rational(app1, ifd1, wanted, le)) return *own;
    if (auto main = stored_rational(app1, ifd0, wanted, le)) return *main;
    return seventy_two;
  };
  Resolution r;
  r.x = pick(tag::kXResolution);
  r.y = pick(tag::kYResolution);
  r.unit = stored_unit(app1, ifd1, le).value_or(stored_unit(app1, ifd0, le).value_or(kInches));
  return r;
}

// Tags of the old second directory that do not hold for a new thumbnail:
// where the old one's bytes were and how they were laid out, its size, and
// pointers to directories of its own, which are not carried. The new
// directory writes compression, resolution and the JPEG's place itself.
bool describes_old_thumbnail(std::uint16_t t) {
  switch (t) {
    case 0x0100: case 0x0101: case 0x0102: case 0x0103: case 0x0106: case 0x0111: case 0x0115: case 0x0116:
    case 0x0117: case 0x011A: case 0x011B: case 0x011C: case 0x0128: case 0x0142: case 0x0143: case 0x0144:
    case 0x0145: case 0x014A: case 0x0212: case 0x8769: case 0x8825: case 0xA005:
      return true;
    default:
      return t >= 0x0200 && t <= 0x0209;  // the old-style JPEG tables and the thumbnail's place
  }
}

// An entry of the old second directory carried into the new one: its 12
// bytes as stored and, when its values lie out of line, where they are in
// the source segment (they move with the entry).
struct KeptEntry {
  TiffEntryBytes entry;
  std::optional<ByteRange> values;
};

std::uint64_t even(std::uint64_t size) { return size + size % 2; }

// What the old second directory said beside its thumbnail (Make, Model,
// Orientation and the like). Entries whose values cannot be located or
// copied are left behind; nothing when they would not fit a segment anyway.
std::vector<KeptEntry> kept_entries(Bytes app1, const ExifDirectoryBytes& ifd1, bool le) {
  std::vector<KeptEntry> kept;
  std::uint64_t size = 0;
  for (const ExifEntry& e : ifd1.entries) {
    if (describes_old_thumbnail(e.tag)) continue;
    const ValueBytes values = value_bytes(app1, e, le);
    if (!values.known || (values.range && values.range->end > app1.size())) continue;
    size += kTiffEntrySize + (values.range ? even(values.range->end - values.range->begin) : 0);
    if (size > kLargestSegment) return {};
    kept.push_back({stored_tiff_entry(app1, e), values.range});
  }
  return kept;
}

// The segment with the old thumbnail gone: IFD0's link 0, the thumbnail's
// bytes zeroed, and cut off when they end the segment.
std::vector<std::uint8_t> without_thumbnail(Bytes app1, const ExifLayout& layout, const ExifClaims& claims,
                                            std::vector<ByteRange> ranges) {
  std::vector<std::uint8_t> out(app1.begin(), app1.end());
  for (ByteRange& range : ranges) range.end = std::min<std::uint64_t>(range.end, out.size());
  ranges = merge_ranges(std::move(ranges));
  for (const ByteRange& range : ranges_outside(ranges, claims.ranges)) {
    const auto begin = out.begin() + static_cast<std::ptrdiff_t>(range.begin);
    std::fill(begin, begin + static_cast<std::ptrdiff_t>(range.end - range.begin), 0);
  }
  put_tiff_u32(out, layout.link_pos, 0, layout.little_endian);
  // Bytes after the thumbnail that are not zero belong to something the
  // claims do not know, which may be found by an offset: then nothing is cut.
  const std::uint64_t first = ranges.empty() ? out.size() : ranges.front().begin;
  const bool ends_segment = claims.complete && first >= claims.end() && first >= kTiffStart + kTiffHeaderSize &&
                            std::all_of(out.begin() + static_cast<std::ptrdiff_t>(first), out.end(),
                                        [](std::uint8_t b) { return b == 0; });
  if (ends_segment) out.resize(first);
  set_segment_length(out);
  return out;
}

// Appends a second directory with the thumbnail and the kept entries, in
// tag order, and links IFD0 to it; nothing when the segment would grow too
// long. Kept values are copied from `app1`, the segment as it came.
std::optional<std::vector<std::uint8_t>> with_thumbnail(std::vector<std::uint8_t> out, Bytes app1,
                                                        const ExifLayout& layout, const Resolution& resolution,
                                                        const std::vector<KeptEntry>& kept, Bytes thumbnail) {
  const bool le = layout.little_endian;
  const std::uint32_t directory = align_tiff_end(out, kTiffStart);
  const std::size_t directory_size = tiff_directory_size(kWrittenEntries + kept.size());
  std::uint64_t kept_values = 0;
  for (const KeptEntry& k : kept)
    if (k.values) kept_values += even(k.values->end - k.values->begin);
  const std::uint64_t grown = out.size() + directory_size + 16 + kept_values + thumbnail.size();
  if (grown > kLargestSegment) return std::nullopt;

  const auto x_at = static_cast<std::uint32_t>(directory + directory_size);
  const std::uint32_t y_at = x_at + 8;
  std::uint32_t value_at = y_at + 8;
  std::vector<TiffEntryBytes> entries;
  entries.reserve(kWrittenEntries + kept.size());
  for (const KeptEntry& k : kept) {
    entries.push_back(k.entry);
    if (!k.values) continue;
    put_tiff_u32(entries.back().bytes, 8, value_at, le);
    value_at += static_cast<std::uint32_t>(even(k.values->end - k.values->begin));
  }
  const std::uint32_t jpeg_at = value_at;
  entries.push_back(tiff_entry(tag::kCompression, tiff_type::kShort, kJpegCompression, le));
  entries.push_back(tiff_entry(tag::kXResolution, tiff_type::kRational, x_at, le));
  entries.push_back(tiff_entry(tag::kYResolution, tiff_type::kRational, y_at, le));
  entries.push_back(tiff_entry(tag::kResolutionUnit, tiff_type::kShort, resolution.unit, le));
  entries.push_back(tiff_entry(tag::kJpegOffset, tiff_type::kLong, jpeg_at, le));
  entries.push_back(tiff_entry(tag::kJpegLength, tiff_type::kLong, static_cast<std::uint32_t>(thumbnail.size()), le));
  std::stable_sort(entries.begin(), entries.end(),
                   [](const TiffEntryBytes& a, const TiffEntryBytes& b) { return a.tag < b.tag; });

  out.reserve(grown);
  append_tiff_directory(out, kTiffStart, entries, 0, le, layout.link_pos);
  out.insert(out.end(), resolution.x.begin(), resolution.x.end());
  out.insert(out.end(), resolution.y.begin(), resolution.y.end());
  for (const KeptEntry& k : kept) {
    if (!k.values) continue;
    out.insert(out.end(), app1.begin() + static_cast<std::ptrdiff_t>(k.values->begin),
               app1.begin() + static_cast<std::ptrdiff_t>(k.values->end));
    if (out.size() % 2 != kTiffStart % 2) out.push_back(0);
  }
  out.insert(out.end(), thumbnail.begin(), thumbnail.end());
  set_segment_length(out);
  return out;
}

}  // namespace

std::optional<ExifThumbnailFound> find_exif_thumbnail(Bytes app1) {
  const std::optional<ExifLayout> layout = read_exif_layout(app1);
  if (!layout) return std::nullopt;
  const std::optional<std::uint32_t> link = thumbnail_link(app1, *layout);
  if (!link) return std::nullopt;
  ExifThumbnailFound found;
  std::optional<ExifDirectoryBytes> own;
  const ExifDirectoryBytes* ifd1 = second_directory(app1, *layout, *link, own);
  if (ifd1 == nullptr) return found;
  const std::optional<ByteRange> jpeg = jpeg_thumbnail_range(app1, ifd1->entries, layout->little_endian);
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
  const std::optional<ExifLayout> layout = read_exif_layout(app1);
  if (!layout) return {ThumbnailEditKind::unreadable, {}};
  const std::optional<std::uint32_t> link = thumbnail_link(app1, *layout);
  if (!link) return {};
  const bool le = layout->little_endian;

  const ExifClaims claims = claim_exif_structures(app1, *layout);
  std::optional<ExifDirectoryBytes> own;
  const ExifDirectoryBytes* ifd1 = second_directory(app1, *layout, *link, own);
  const std::vector<ExifEntry> no_entries;
  const Resolution resolution = resolution_for(app1, *layout, ifd1 ? ifd1->entries : no_entries);
  std::vector<ByteRange> ranges;
  if (ifd1) {
    ranges = thumbnail_ranges(app1, *ifd1, le);
  } else {
    // A second directory that cannot be read tells nothing of where its
    // thumbnail lies, but a reader may still find it after the directory's
    // place: everything from there on that nothing else owns goes.
    ranges.push_back({kTiffStart + std::uint64_t{*link}, app1.size()});
  }
  // A second directory that is one of the others (a link back to IFD0) has
  // nothing of its own to carry.
  const std::vector<KeptEntry> kept = own ? kept_entries(app1, *own, le) : std::vector<KeptEntry>{};

  std::vector<std::uint8_t> removed = without_thumbnail(app1, *layout, claims, std::move(ranges));
  if (!thumbnail.empty()) {
    // Without the old directory's other tags when they leave no room.
    for (const std::vector<KeptEntry>& carried : {kept, std::vector<KeptEntry>{}}) {
      if (std::optional<std::vector<std::uint8_t>> replaced =
              with_thumbnail(removed, app1, *layout, resolution, carried, thumbnail))
        return {ThumbnailEditKind::replaced, std::move(*replaced)};
      if (carried.empty()) break;
    }
  }
  return {ThumbnailEditKind::removed, std::move(removed)};
}

}  // namespace kestrova
