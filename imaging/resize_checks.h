// The checks every whole-image resize makes before it touches a pixel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "imaging/image_bytes.h"
#include "imaging/resample_error.h"

namespace kestrova {

// The source's byte count when `src` is long enough, else the error.
inline OrResampleError<std::size_t> checked_source_bytes(std::span<const std::uint8_t> src, std::uint32_t width,
                                                          std::uint32_t height, unsigned channels) {
  const std::optional<std::size_t> bytes = image_bytes(width, height, channels);
  if (!bytes || src.size() < *bytes) return ResampleError{resample_text::kShortBuffer};
  return *bytes;
}

}  // namespace kestrova
