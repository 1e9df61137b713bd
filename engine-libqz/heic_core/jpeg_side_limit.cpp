#include "engine-libqz/heic_core/jpeg_side_limit.h"

#include <algorithm>
#include <optional>

#include "engine-libqz/resize_plan.h"

namespace kestrova {
namespace {

bool too_long(std::uint32_t width, std::uint32_t height) { return std::max(width, height) > kMaxJpegSide; }

}  // namespace

bool never_fits_a_jpeg(std::uint32_t width, std::uint32_t height, const OptimizeRequest& request) {
  if (!too_long(width, height)) return false;
  if (!request.watermark) return true;
  // Orientation 1 leaves the image as stored, 6 turns it a quarter; every
  // other orientation plans like one of the two.
  for (const std::uint32_t orientation : {1u, 6u}) {
    const ResizePlan plan = resize_target(width, height, orientation, request);
    if (plan.resize && !too_long(plan.width, plan.height)) return false;
  }
  return true;
}

}  // namespace kestrova
