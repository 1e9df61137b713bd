#include "engine-core/jpeg/orientation_writer.h"

#include <algorithm>
#include <array>

#include "engine-core/jpeg/exif.h"
#include "engine-core/jpeg/metadata_segments.h"
#include "engine-core/jpeg/segments.h"

namespace kestrova {
namespace {

using Bytes = std::span<const std::uint8_t>;
using Buffer = std::vector<std::uint8_t>;

constexpr std::size_t kEntrySize = 12;
// Where the TIFF header starts in an APP1 payload (after "Exif\0\0").
constexpr std::size_t kTiffInPayload = 6;

void put16(std::uint8_t* at, std::uint32_t value, bool little_endian) {
  at[little_endian ? 0 : 1] = static_cast<std::uint8_t>(value);
  at[little_endian ? 1 : 0] = static_cast<std::uint8_t>(value >> 8);
}

void put32(std::uint8_t* at, std::uint32_t value, bool little_endian) {
  for (int i = 0; i < 4; ++i) at[little_endian ? i : 3 - i] = static_cast<std::uint8_t>(value >> (8 * i));
}

OrientedJpeg copy_of(Bytes jpeg, OrientationOutcome outcome) { return {Buffer(jpeg.begin(), jpeg.end()), outcome}; }

// The JPEG with the bytes of `segment` replaced by `replacement`.
Buffer splice(Bytes jpeg, const JpegSegment& segment, Bytes replacement) {
  Buffer out(jpeg.begin(), jpeg.begin() + segment.start);
  out.insert(out.end(), replacement.begin(), replacement.end());
  out.insert(out.end(), jpeg.begin() + segment.end, jpeg.end());
  return out;
}

// A JPEG without Exif: a 36-byte APP1 with a one-entry little-endian IFD0.
OrientedJpeg insert_exif(Bytes jpeg, std::uint32_t value) {
  const std::uint8_t payload[] = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 0x2A, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0,
                                  1, 0, 0, 0, static_cast<std::uint8_t>(value), 0, 0, 0, 0, 0, 0, 0};
  const Buffer app1 = *build_app1(payload);
  Buffer out(jpeg.begin(), jpeg.begin() + 2);
  out.insert(out.end(), app1.begin(), app1.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return {std::move(out), OrientationOutcome::added};
}

// Adds the tag by writing a new IFD0, with the new entry among the old ones
// in tag order, after the Exif data; the old directory is zeroed, and the
// data its entries point to stays where it is.
OrientedJpeg rebuild_ifd0(Bytes jpeg, const JpegSegment& segment, const ExifIfd& ifd0, std::uint32_t value) {
  const Bytes app1 = segment_bytes(jpeg, segment);
  const bool le = ifd0.little_endian;
  const std::uint64_t ifd0_offset = *read_tiff_u32(app1, 14, le);
  const std::uint64_t directory = kTiffStart + ifd0_offset;  // within the segment
  const std::uint64_t n = ifd0.entries.size();
  const std::uint64_t next_at = directory + 2 + kEntrySize * n;
  const std::optional<std::uint32_t> next = read_tiff_u32(app1, next_at, le);
  if (app1.size() < 18 || !next) return copy_of(jpeg, OrientationOutcome::unchanged);

  Buffer payload(app1.begin() + 4, app1.end());
  if (app1.size() % 2 != 0) payload.push_back(0);  // the new directory starts at an even offset

  struct Entry {
    std::uint16_t tag;
    std::array<std::uint8_t, kEntrySize> bytes;
  };
  std::vector<Entry> entries;
  for (const ExifEntry& e : ifd0.entries) {
    Entry entry{e.tag, {}};
    std::copy_n(app1.begin() + static_cast<std::ptrdiff_t>(e.value_pos - 8), kEntrySize, entry.bytes.begin());
    entries.push_back(entry);
  }
  Entry orientation{exif_tag::kOrientation, {}};
  put16(&orientation.bytes[0], exif_tag::kOrientation, le);
  put16(&orientation.bytes[2], tiff_type::kShort, le);
  put32(&orientation.bytes[4], 1, le);
  put16(&orientation.bytes[8], value, le);
  entries.push_back(orientation);
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });

  const auto old_directory = static_cast<std::ptrdiff_t>(directory - 4);  // within the payload
  std::fill_n(payload.begin() + old_directory, 2 + kEntrySize * n + 4, 0);

  // Counted after the pad byte: the directory starts where the payload ends.
  const std::uint64_t new_offset = payload.size() - kTiffInPayload;
  std::array<std::uint8_t, 4> word{};
  put16(word.data(), static_cast<std::uint32_t>(n + 1), le);
  payload.insert(payload.end(), word.begin(), word.begin() + 2);
  for (const Entry& entry : entries) payload.insert(payload.end(), entry.bytes.begin(), entry.bytes.end());
  put32(word.data(), *next, le);
  payload.insert(payload.end(), word.begin(), word.end());
  put32(&payload[kTiffInPayload + 4], static_cast<std::uint32_t>(new_offset), le);

  const std::optional<Buffer> rebuilt = build_app1(payload);
  if (!rebuilt) return copy_of(jpeg, OrientationOutcome::too_big);
  return {splice(jpeg, segment, *rebuilt), OrientationOutcome::added};
}

}  // namespace

std::string_view orientation_note_word(OrientationOutcome outcome) {
  switch (outcome) {
    case OrientationOutcome::added: return "added";
    case OrientationOutcome::replaced: return "replaced";
    case OrientationOutcome::too_big: return "tooBig";
    default: return {};
  }
}

OrientedJpeg set_exif_orientation(Bytes jpeg, std::optional<std::uint32_t> orientation) {
  const std::uint32_t wanted = orientation && *orientation >= 1 && *orientation <= 8 ? *orientation : 1;
  const OrErrorText<SegmentScan> scan = scan_segments(jpeg);
  if (!scan) return copy_of(jpeg, OrientationOutcome::unchanged);
  const std::optional<JpegSegment> segment = first_exif_segment(jpeg, *scan);
  if (!segment) {
    if (wanted == 1) return copy_of(jpeg, OrientationOutcome::unchanged);
    return insert_exif(jpeg, wanted);
  }
  const Bytes app1 = segment_bytes(jpeg, *segment);
  const std::optional<ExifIfd> ifd0 = parse_exif_ifd(app1, ExifDirectory::ifd0);
  if (!ifd0) return copy_of(jpeg, OrientationOutcome::unchanged);

  const auto is_orientation = [](const ExifEntry& e) { return e.tag == exif_tag::kOrientation; };
  const auto count = std::count_if(ifd0->entries.begin(), ifd0->entries.end(), is_orientation);
  if (count > 1) return copy_of(jpeg, OrientationOutcome::unchanged);
  if (count == 0) {
    if (wanted == 1) return copy_of(jpeg, OrientationOutcome::unchanged);
    return rebuild_ifd0(jpeg, *segment, *ifd0, wanted);
  }

  const ExifEntry& entry = *std::find_if(ifd0->entries.begin(), ifd0->entries.end(), is_orientation);
  const std::optional<std::uint32_t> current = exif_value(app1, entry, ifd0->little_endian);
  if (!current) return copy_of(jpeg, OrientationOutcome::unchanged);  // not one SHORT or LONG
  if (*current == wanted) return copy_of(jpeg, OrientationOutcome::already_set);
  Buffer changed(app1.begin(), app1.end());
  if (entry.type == tiff_type::kLong) {
    put32(&changed[entry.value_pos], wanted, ifd0->little_endian);
  } else {
    put16(&changed[entry.value_pos], wanted, ifd0->little_endian);
  }
  return {splice(jpeg, *segment, changed), OrientationOutcome::replaced};
}

}  // namespace kestrova
