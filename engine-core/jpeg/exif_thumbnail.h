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

enum class ThumbnailEditKind {
  unchanged,   // no second directory: the segment holds no thumbnail
  replaced,    // the second directory now carries the given thumbnail
  removed,     // the first directory's link is 0 and the old thumbnail is gone
  unreadable,  // an Exif segment whose first directory cannot be read
};

struct ThumbnailEdit {
  ThumbnailEditKind kind = ThumbnailEditKind::unchanged;
  std::vector<std::uint8_t> segment;  // the new APP1 when replaced or removed
};

// Puts `thumbnail` (a baseline JPEG) in place of the thumbnail of the Exif
// APP1 segment `app1`, or takes the thumbnail out when `thumbnail` is empty
// or the segment would grow past 65,535 bytes.
//
// Nothing else in the segment moves, so every other offset (maker notes'
// included) stays true. The old second directory, its values and the
// thumbnail's bytes are cut off when they end the segment, as cameras write
// them, and overwritten with zeros otherwise; bytes that another directory
// also claims are left alone. The new directory, at the end, holds the
// compression (6, JPEG), the source's resolution (else 72 dots per inch)
// and the thumbnail's offset and length.
ThumbnailEdit replace_exif_thumbnail(std::span<const std::uint8_t> app1, std::span<const std::uint8_t> thumbnail);

}  // namespace kestrova
