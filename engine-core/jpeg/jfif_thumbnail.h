// The thumbnails a JFIF file may carry in its APP0 segments: the JFIF
// segment's own uncompressed one (its Xthumbnail and Ythumbnail bytes not
// 0), and the JFIF extension segment ("JFXX"), the only thumbnail of many
// older cameras, which readers show and extract as Exif's. An output whose
// pixels are no longer the source's must carry neither of the source's.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "engine-core/jpeg/thumbnail_edit.h"

namespace kestrova {

// The longer side of the first JFIF extension thumbnail of a JPEG header
// (before its first scan); 0 when its size cannot be read (a damaged JPEG
// thumbnail). Nothing when the header has none or the marker walk fails.
std::optional<std::uint32_t> find_jfxx_thumbnail_in_jpeg(std::span<const std::uint8_t> jpeg);

// For an APP0 segment `app0` (from its 0xFF): a JFIF segment with a
// thumbnail loses it (its size bytes become 0, its pixels go), keeping
// version, units and density; a JFIF extension segment is replaced with one
// that carries `thumbnail` (a baseline JPEG), or dropped when `thumbnail`
// is empty or does not fit. Any other APP0 is unchanged.
ThumbnailEdit replace_jfif_thumbnail(std::span<const std::uint8_t> app0, std::span<const std::uint8_t> thumbnail);

}  // namespace kestrova
