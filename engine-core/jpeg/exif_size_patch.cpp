#include "engine-core/jpeg/exif_size_patch.h"

#include <optional>

#include "engine-core/jpeg/exif.h"
#include "engine-core/jpeg/tiff_writer.h"

namespace kestrova {
namespace {

void patch_entry(std::span<std::uint8_t> app1, const ExifIfd& ifd, std::uint16_t tag, std::uint32_t value) {
  const ExifEntry* entry = find_single_entry(ifd, tag);
  if (entry == nullptr) return;
  std::size_t width = 0;
  if (entry->type == tiff_type::kLong) {
    width = 4;
  } else if (entry->type == tiff_type::kShort && value <= 0xFFFF) {
    width = 2;
  } else {
    return;
  }
  // The directory reader only lists entries inside the segment; checked again
  // because this is the one place that writes.
  if (entry->value_pos > app1.size() || app1.size() - entry->value_pos < width) return;
  if (width == 4) {
    put_tiff_u32(app1, entry->value_pos, value, ifd.little_endian);
  } else {
    put_tiff_u16(app1, entry->value_pos, value, ifd.little_endian);
  }
}

}  // namespace

void patch_exif_size(std::span<std::uint8_t> app1, std::uint32_t width, std::uint32_t height) {
  // Both directories are read before either is written: in a crafted file a
  // value field can overlap the other directory, and the second read must
  // not see the first one's patch.
  const std::optional<ExifIfd> ifd0 = parse_exif_ifd(app1, ExifDirectory::ifd0);
  const std::optional<ExifIfd> exif = parse_exif_ifd(app1, ExifDirectory::exif);
  if (ifd0) {
    patch_entry(app1, *ifd0, exif_tag::kImageWidth, width);
    patch_entry(app1, *ifd0, exif_tag::kImageLength, height);
  }
  if (exif) {
    patch_entry(app1, *exif, exif_tag::kPixelXDimension, width);
    patch_entry(app1, *exif, exif_tag::kPixelYDimension, height);
  }
}

}  // namespace kestrova
