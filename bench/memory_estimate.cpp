/*
 * Estimates memory from the frame header alone: pixel count times a factor chosen for that frame,
 * rounded down, or nothing without a readable header.
 */
#include "bench/memory_estimate.h"

#include <cmath>

#include "engine-core/jpeg/frame.h"
#include "engine-libqz/probe_verify.h"

namespace kestrova::bench {

std::optional<double> memory_estimate_bytes(const std::vector<std::uint8_t>& jpeg) {
  const std::optional<FrameInfo> frame = frame_info(jpeg);
  if (!frame) return std::nullopt;
  const double megapixels = static_cast<double>(frame->width) * frame->height / 1e6;
  return std::floor(megapixels * 1e6 * memory_factor(*frame));
}

}  // namespace kestrova::bench
