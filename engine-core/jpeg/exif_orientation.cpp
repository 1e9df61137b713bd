/*
 * Finds the orientation by scanning the JPEG's segments, taking the first Exif one, parsing its
 * IFD0 and reading the entry; a failed scan, a missing part and an unreadable value all give the
 * same empty result.
 */
#include "engine-core/jpeg/exif_orientation.h"

#include "engine-core/jpeg/exif.h"

namespace kestrova {

std::optional<std::uint32_t> exif_orientation(std::span<const std::uint8_t> jpeg) {
  const OrErrorText<SegmentScan> scan = scan_segments(jpeg);
  if (!scan) return std::nullopt;
  const std::optional<JpegSegment> segment = first_exif_segment(jpeg, *scan);
  if (!segment) return std::nullopt;
  const std::span<const std::uint8_t> app1 = segment_bytes(jpeg, *segment);
  const std::optional<ExifIfd> ifd0 = parse_exif_ifd(app1, ExifDirectory::ifd0);
  if (!ifd0) return std::nullopt;
  const ExifEntry* entry = find_single_entry(*ifd0, exif_tag::kOrientation);
  if (entry == nullptr) return std::nullopt;
  return exif_value(app1, *entry, ifd0->little_endian);
}

}  // namespace kestrova
