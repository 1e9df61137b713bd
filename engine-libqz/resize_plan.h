// What an optimize does to the image's size, decided once before the
// compression core is called: whether and how far to shrink, the two flags
// for the core, and whether the pixels take the planar route.
#pragma once

#include <cstdint>
#include <optional>

#include "engine-protocol/request.h"

namespace kestrova {

struct ResizePlan {
  bool resize = false;
  // In stored orientation (the pixels as the file holds them, before the
  // Exif orientation turns them); meaningful only when resize is true.
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // Both true only when neither a shrink nor a watermark changes the pixels,
  // so the core may skip a file it has seen or that cannot get smaller.
  bool check_highly_compressed = false;
  bool skip_if_marked = false;
  // Decoded planes, resampling and watermark instead of a plain recompression.
  bool planar = false;

  bool operator==(const ResizePlan&) const = default;
};

// The plan for an image stored as `width` × `height` with the given Exif
// orientation. Reads only the request's resize options and whether it asks
// for a watermark. The target never exceeds the stored size in either side
// and never reaches 0.
ResizePlan resize_target(std::uint32_t width, std::uint32_t height, std::optional<std::uint32_t> orientation,
                         const OptimizeRequest& request);

}  // namespace kestrova
