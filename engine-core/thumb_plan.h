// How the preview thumbnailer sizes its work: the decode scale, the longest
// side of the preview, and the memory ceilings that decide whether a file
// is decoded at all. Everything here is arithmetic on the frame header, so
// it is settled before a byte of pixels is allocated.
#pragma once

#include <cstdint>
#include <optional>

#include "engine-core/jpeg/frame.h"

namespace kestrova {

// 160 MiB, for each of the two things a preview decode may grow with the
// image: the coefficients a progressive decode holds, and the bitmap of the
// reduced decode at 4 bytes a pixel.
inline constexpr std::uint64_t kThumbMemoryCeiling = 167'772'160;

// Whether the coefficients of the whole image, 2 bytes each, fit the
// ceiling: width × height × (h / h_max) × (v / v_max) × 2 summed over the
// components, factors taken as at least 1.
bool coefficient_store_fits(const FrameInfo& frame);

struct ThumbnailPlan {
  std::uint32_t scale_denominator = 1;  // the decoder scales by 1 / this: 1, 2, 4 or 8
  std::uint32_t size_limit = 1;         // the preview's longer side is at most this

  bool operator==(const ThumbnailPlan&) const = default;
};

// The smallest decode scale whose longer side still reaches `max_edge`.
// When the bitmap of that decode would pass the ceiling, the next smaller
// scale that fits is taken and the limit shrinks to that decode's longer
// side. Nothing when even 1/8 does not fit. A `max_edge` of 0 counts as 1.
std::optional<ThumbnailPlan> plan_thumbnail(const FrameInfo& frame, std::uint32_t max_edge);

struct PixelSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  bool operator==(const PixelSize&) const = default;
};

// What the decoder produces at 1 / `denominator`: each side divided and
// rounded up.
PixelSize scaled_size(const FrameInfo& frame, std::uint32_t denominator);

// The preview in stored orientation: the decode itself when its longer side
// is within the limit (so an image no larger than asked is re-encoded at its
// own size), else the longer side exactly at the limit and the other in
// proportion, rounded, at least 1.
PixelSize preview_size(const FrameInfo& frame, const ThumbnailPlan& plan);

}  // namespace kestrova
