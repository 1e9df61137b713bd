// The system preview: a small upright JPEG of an ordinary JPEG file, made by
// the engine's own thumbnailer (scaled libjpeg decode, Exif orientation,
// Lanczos3 resample, baseline encode at quality 78). Files it does not take
// are declined, and the caller falls back on the compression core.
#pragma once

#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "engine-core/jpeg/frame.h"
#include "engine-core/thumb_eligibility.h"
#include "engine-protocol/expected.h"

namespace kestrova {

inline constexpr int kSystemPreviewQuality = 78;

struct SystemPreviewJpeg {
  // A baseline JPEG, upright, whose only metadata is the source's ICC
  // profile when that still describes its pixels (RGB or grey).
  std::vector<std::uint8_t> bytes;
  std::uint32_t width = 0;          // its frame size
  std::uint32_t height = 0;
};

// The file is not one this path takes (see can_system_preview); no error.
struct SystemPreviewDeclined {
  bool operator==(const SystemPreviewDeclined&) const = default;
};

using SystemPreview = std::variant<SystemPreviewJpeg, SystemPreviewDeclined>;

// A preview whose longer side is `max_edge`, or the image's own size when it
// is smaller (a re-encode, for callers that cannot deliver the file itself).
// When the decode the size needs would pass the memory ceiling, the preview
// is the size of the largest decode that fits. `frame` is the frame_info of
// `jpeg`.
//
// Errors (scope file): "too large to preview" (tooLarge) when the decoder's
// coefficients or even a 1/8 decode would pass the ceiling, checked before
// anything is allocated; "the system could not preview it" (corrupt) when
// decoding, resampling or encoding fails, including data that ends before
// the image.
Expected<SystemPreview> system_preview(std::span<const std::uint8_t> jpeg, const FrameInfo& frame,
                                       std::uint32_t max_edge);

}  // namespace kestrova
