// The thumbnail that goes into an output's Exif segment when the output's
// pixels are no longer the source's: the output's own picture, small.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine-core/jpeg/frame.h"

namespace kestrova {

// The size class Exif readers expect: 160 pixels on the longer side.
inline constexpr std::uint32_t kExifThumbnailLongSide = 160;
inline constexpr int kExifThumbnailQuality = 85;

// The longer side to give a new thumbnail: the old one's when it has a
// usual thumbnail size (64 to 320 pixels), else 160, so that the file keeps
// its size class without a large old one crowding the segment.
std::uint32_t exif_thumbnail_side(std::uint32_t old_long_side);

// `jpeg`'s picture in stored orientation (Exif readers turn the thumbnail
// as they turn the main picture) with its longer side `long_side`, or its
// own when that is smaller, as the bare baseline 4:2:0 JPEG that Exif
// carries; grey pictures become YCbCr too. Nothing when the thumbnailer does
// not take the JPEG, the decode would pass the thumbnailer's memory
// ceiling, or decoding or encoding fails. `frame` is the frame_info of
// `jpeg`.
std::optional<std::vector<std::uint8_t>> make_exif_thumbnail(std::span<const std::uint8_t> jpeg,
                                                             const FrameInfo& frame, std::uint32_t long_side);

}  // namespace kestrova
