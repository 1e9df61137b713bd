// The thumbnail that an Exif segment carries in its second directory (IFD1):
// a small picture of the photo as the camera took it. File browsers show it
// and anyone can extract it, so an output whose pixels are no longer the
// source's (a watermark drawn into them) must not carry the source's one.
// These functions find it and put another in its place, or take it out.
//
// Every position read from the segment is checked against its length; a
// segment too damaged to edit is reported as such, never guessed at.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine-core/jpeg/thumbnail_edit.h"

namespace kestrova {

struct ExifThumbnailFound {
  // The longer side of the thumbnail's frame; 0 when it is not a JPEG whose
  // frame header can be read (an uncompressed one, or a damaged one).
  std::uint32_t long_side = 0;
};

// Whether the Exif APP1 segment (from its 0xFF) links a second directory to
// its first, that is whether a reader would look for a thumbnail there.
std::optional<ExifThumbnailFound> find_exif_thumbnail(std::span<const std::uint8_t> app1);

// The same for the Exif segments of a JPEG header (before its first scan):
// the first segment that links one decides the size. Nothing when none does
// or the marker walk fails.
std::optional<ExifThumbnailFound> find_exif_thumbnail_in_jpeg(std::span<const std::uint8_t> jpeg);

// Puts `thumbnail` (a baseline JPEG) in place of the thumbnail of the Exif
// APP1 segment `app1`, or takes the thumbnail out when `thumbnail` is empty
// or the segment would grow past 65,535 bytes.
//
// Nothing else in the segment moves, so every other offset (maker notes'
// included) stays true. The old second directory, its values and the
// thumbnail's bytes are cut off when they end the segment, as cameras write
// them, and overwritten with zeros otherwise; bytes that another directory
// also claims are left alone. A second directory that cannot be read takes
// everything after its place that no other directory claims with it. The
// new directory, at the end, holds the compression (6, JPEG), the source's
// resolution (else 72 dots per inch), the thumbnail's offset and length,
// and the old directory's other tags (Make, Model, Orientation...) with
// their values, when they fit; not those that described the old
// thumbnail's bytes.
ThumbnailEdit replace_exif_thumbnail(std::span<const std::uint8_t> app1, std::span<const std::uint8_t> thumbnail);

}  // namespace kestrova
