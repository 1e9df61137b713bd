/*
 * Settles the decode scale and the preview's size in integer arithmetic on the frame header.
 * plan_thumbnail picks a scale whose bitmap fits the ceiling, and preview_size turns that plan
 * into a width and height; both take the decode's size from scaled_size, so its rounding must
 * match the decoder's. The coefficient ceiling is not part of the plan: a caller has to ask
 * coefficient_store_fits itself.
 */
#include "engine-core/thumb_plan.h"

#include <algorithm>
#include <array>

namespace kestrova {
namespace {

constexpr std::array<std::uint32_t, 4> kDenominators = {1, 2, 4, 8};

std::uint64_t bitmap_bytes(const FrameInfo& frame, std::uint32_t denominator) {
  const PixelSize size = scaled_size(frame, denominator);
  return std::uint64_t{size.width} * size.height * 4;
}

std::uint64_t longer_side(const FrameInfo& frame) { return std::max<std::uint64_t>({frame.width, frame.height, 1}); }

}  // namespace

bool coefficient_store_fits(const FrameInfo& frame) {
  std::uint64_t h_max = 1;
  std::uint64_t v_max = 1;
  for (const FrameComponent& c : frame.components) {
    h_max = std::max<std::uint64_t>(h_max, c.h);
    v_max = std::max<std::uint64_t>(v_max, c.v);
  }
  // Kept as a fraction over h_max × v_max so the comparison is exact.
  const std::uint64_t pixels = std::uint64_t{frame.width} * frame.height;
  std::uint64_t scaled_bytes = 0;
  for (const FrameComponent& c : frame.components) {
    // With factors 2×2, 1×1 and 1×1 the sum is 12 per pixel, and h_max × v_max is 4, so the store
    // takes 3 bytes a pixel.
    scaled_bytes += pixels * std::max<std::uint64_t>(c.h, 1) * std::max<std::uint64_t>(c.v, 1) * 2;
  }
  return scaled_bytes <= kThumbMemoryCeiling * h_max * v_max;
}

std::optional<ThumbnailPlan> plan_thumbnail(const FrameInfo& frame, std::uint32_t max_edge) {
  const std::uint64_t longer = longer_side(frame);
  const std::uint64_t edge = std::max<std::uint32_t>(max_edge, 1);

  std::size_t wanted = 0;
  // Runs from the coarsest scale down. For a longer side of 4000 and an edge of 800, 8 would need
  // 6400 and 4 needs 3200, so 4 is wanted.
  for (std::size_t i = kDenominators.size(); i-- > 0;) {
    if (longer >= edge * kDenominators[i]) {
      wanted = i;
      break;
    }
  }
  for (std::size_t i = wanted; i < kDenominators.size(); ++i) {
    if (bitmap_bytes(frame, kDenominators[i]) > kThumbMemoryCeiling) continue;
    // A 12000 × 9000 frame with edge 8000 wants full scale, which needs 432,000,000 bytes; at 1/2
    // it needs 108,000,000, so the limit drops to 6000.
    const auto limit =
        i == wanted ? edge : std::max<std::uint64_t>(longer / kDenominators[i], 1);
    // The coarsest scale whose decode still reaches the limit; never coarser
    // than the one that fits, because reaching the limit needs at least that
    // many pixels.
    std::uint32_t denominator = 1;
    // An image smaller than the limit matches no d and stays at full scale.
    for (std::uint32_t d : kDenominators) {
      if (longer / d >= limit) denominator = d;
    }
    return ThumbnailPlan{denominator, static_cast<std::uint32_t>(limit)};
  }
  return std::nullopt;
}

PixelSize scaled_size(const FrameInfo& frame, std::uint32_t denominator) {
  const auto up = [denominator](std::uint32_t side) {
    // Widened to 64 bits so the sum cannot wrap; 1001 at 1/8 gives 126.
    return static_cast<std::uint32_t>((std::uint64_t{side} + denominator - 1) / denominator);
  };
  return {up(frame.width), up(frame.height)};
}

PixelSize preview_size(const FrameInfo& frame, const ThumbnailPlan& plan) {
  const PixelSize decoded = scaled_size(frame, plan.scale_denominator);
  if (std::max(decoded.width, decoded.height) <= plan.size_limit) return decoded;
  const std::uint64_t limit = plan.size_limit;
  const auto proportional = [limit](std::uint64_t side, std::uint64_t longer) {
    // Adding half the divisor rounds to nearest: for 4000 × 2667 and a limit of 160, 106.68
    // becomes 107.
    return static_cast<std::uint32_t>(std::max<std::uint64_t>((side * limit * 2 + longer) / (longer * 2), 1));
  };
  if (frame.width >= frame.height) return {plan.size_limit, proportional(frame.height, frame.width)};
  return {proportional(frame.width, frame.height), plan.size_limit};
}

}  // namespace kestrova
