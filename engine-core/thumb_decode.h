// The preview's decode: libjpeg with DCT scaling, handing each decoded row
// straight to the resampler, so the decode is never held in full.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine-core/thumb_plan.h"
#include "imaging/row_resampler.h"

namespace kestrova {

// Decodes `jpeg` at 1 / `denominator` (1, 2, 4 or 8) into `resampler`,
// whose source size must be the scaled size and whose channel count must be
// 1 for a one-component image and 3 for a colour one (three components, or
// four taken as CMYK or YCCK and converted to RGB). False when libjpeg
// fails, the data ends before the image, the scan count runs away, or the
// decode is not the size or layout the resampler expects.
bool decode_scaled_into(std::span<const std::uint8_t> jpeg, std::uint32_t denominator, RowResampler& resampler);

// The picture as `plan` sizes it (preview_size), in stored orientation: one
// byte a pixel for a one-component image, RGB for a colour one. Nothing when
// the resampler cannot be made or the decode fails.
std::optional<std::vector<std::uint8_t>> decode_resampled(std::span<const std::uint8_t> jpeg, const FrameInfo& frame,
                                                          const ThumbnailPlan& plan);

}  // namespace kestrova
