// Drawing one watermark, a line of text or a logo, into the decoded pixels
// of an image about to be encoded. Its size, spot, margin and shadow are
// decided in displayed coordinates; only the pixel writes follow the Exif
// orientation back to the stored pixels.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "engine-protocol/cancel_token.h"
#include "engine-protocol/expected.h"
#include "engine-protocol/request.h"
#include "engine-watermark/mark_cache.h"
#include "engine-watermark/pixel_buffer.h"
#include "engine-watermark/watermark_placement.h"

namespace kestrova {

// Looks the mark up in `cache` and renders and stores it on a miss, converts
// its colours through the image's ICC profile, and blends mark and shadow
// into `pixels`. `logo_source` is the path of the logo file; a logo mark
// without one is refused. Every error comes before the first pixel is
// written, so on failure the pixels are unchanged; a cancel is noticed once,
// after the mark was made (and cached).
Expected<WatermarkPlacement> apply_watermark(MarkCache& cache, PixelBuffer& pixels, std::uint32_t orientation,
                                             std::optional<std::span<const std::uint8_t>> profile,
                                             const WatermarkOptions& options,
                                             std::optional<std::string_view> logo_source, const CancelToken& cancel);

}  // namespace kestrova
