// Drawing one watermark, a line of text or a logo, into the decoded pixels
// of an image about to be encoded. Its size, spot, margin and shadow are
// decided in displayed coordinates; only the pixel writes follow the Exif
// orientation back to the stored pixels.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "engine-protocol/cancel_token.h"
#include "engine-protocol/expected.h"
#include "engine-protocol/request.h"
#include "engine-watermark/composite/blend_mark.h"
#include "engine-watermark/mark_cache.h"
#include "engine-watermark/pixel_buffer.h"
#include "engine-watermark/stored_rect.h"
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

// A watermark made ready for one image: everything apply_watermark decides
// before it writes a pixel. It lets a caller hold only the stored pixels the
// mark reaches (`reach`) instead of the whole image.
struct PreparedMark {
  std::shared_ptr<const Mark> mark;
  MarkColours colours;
  MarkCorner corner;
  float opacity = 1;
  std::uint32_t orientation = 1;
  std::uint32_t stored_width = 0;
  std::uint32_t stored_height = 0;
  std::uint8_t channels = 3;
  StoredRect reach;  // the stored pixels the mark and its shadow may change
  WatermarkPlacement placement;
};

// The steps of apply_watermark up to the first pixel write, for an image
// stored as stored_width × stored_height with 1 or 3 channels, with the
// same errors in the same order.
Expected<PreparedMark> prepare_watermark(MarkCache& cache, std::uint32_t stored_width, std::uint32_t stored_height,
                                         std::uint8_t channels, std::uint32_t orientation,
                                         std::optional<std::span<const std::uint8_t>> profile,
                                         const WatermarkOptions& options,
                                         std::optional<std::string_view> logo_source, const CancelToken& cancel);

// Draws a prepared mark into `window`, which holds the stored pixels of the
// image from (left, top) on, with the prepared image's channel count. The
// pixels of `reach` that the window holds get what the whole image would.
void draw_prepared_mark(const PreparedMark& prepared, PixelBuffer& window, std::uint32_t left, std::uint32_t top);

}  // namespace kestrova
