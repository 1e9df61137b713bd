#include "engine-core/jpeg/orientation_writer.h"

#include <algorithm>

#include "engine-core/jpeg/exif.h"
#include "engine-core/jpeg/metadata_segments.h"
#include "engine-core/jpeg/segments.h"
#include "engine-core/jpeg/tiff_writer.h"

namespace kestrova {
namespace {

using Bytes = std::span<const std::uint8_t>;
using Buffer = std::vector<std::uint8_t>;

// Where the TIFF header starts in an APP1 payload (after "Exif\0\0").
constexpr std::size_t kTiffInPayload = 6;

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
  const std::uint64_t next_at = directory + 2 + kTiffEntrySize * n;
  const std::optional<std::uint32_t> next = read_tiff_u32(app1, next_at, le);
  if (app1.size() < 18 || !next) return copy_of(jpeg, OrientationOutcome::unchanged);

  Buffer payload(app1.begin() + 4, app1.end());

  std::vector<TiffEntryBytes> entries;
  for (const ExifEntry& e : ifd0.entries) entries.push_back(stored_tiff_entry(app1, e));
  entries.push_back(tiff_entry(exif_tag::kOrientation, tiff_type::kShort, value, le));
  std::stable_sort(entries.begin(), entries.end(),
                   [](const TiffEntryBytes& a, const TiffEntryBytes& b) { return a.tag < b.tag; });

  const auto old_directory = static_cast<std::ptrdiff_t>(directory - 4);  // within the payload
  std::fill_n(payload.begin() + old_directory, tiff_directory_size(n), 0);

  // The TIFF header's IFD0 offset now leads to the new directory.
  append_tiff_directory(payload, kTiffInPayload, entries, *next, le, kTiffInPayload + 4);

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
    put_tiff_u32(changed, entry.value_pos, wanted, ifd0->little_endian);
  } else {
    put_tiff_u16(changed, entry.value_pos, wanted, ifd0->little_endian);
  }
  return {splice(jpeg, *segment, changed), OrientationOutcome::replaced};
}

}  // namespace kestrova
