// The one size limit of the HEIC core road that no pixel cap covers: a JPEG
// side. A grid may state any size up to the megapixel limit, so a long strip
// of tiles can be decoded whole only for the encoder to refuse it; the road
// asks here first, before a tile is decoded.
#pragma once

#include <cstdint>

#include "engine-protocol/request.h"

namespace kestrova {

// libjpeg writes no frame wider or taller than this (its JPEG_MAX_DIMENSION),
// although a frame header could state up to 65,535.
inline constexpr std::uint32_t kMaxJpegSide = 65'500;

// Whether the core road is bound to fail to encode a HEIC that decodes to
// width × height. Without a watermark the core encodes the whole decoded
// image before it shrinks it, so a resize does not help; with one, the
// engine resamples the planes first and only the planned size counts. That
// size depends on the Exif orientation, which is known only once the image
// is decoded, so the answer is yes only when neither way of turning it fits.
bool never_fits_a_jpeg(std::uint32_t width, std::uint32_t height, const OptimizeRequest& request);

}  // namespace kestrova
