// Reading and writing 8x8 blocks of an 8-bit plane (stride = width) for the
// block resamplers. Blocks start every 8 samples; a block that runs over the
// right or bottom edge reads the last column or row again, and writes only
// what lies inside the plane.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace qz::plane_blocks {

inline int blocks_for(int samples) { return (samples + 7) / 8; }

// The block at sample (x0, y0), edges replicated, as 8 rows of 8 samples.
// Points straight into the plane when the block lies inside it.
inline const std::uint8_t* block_at(const std::uint8_t* plane, int width, int height, int x0, int y0,
                                    std::uint8_t (&scratch)[64], std::ptrdiff_t& stride) {
  if (x0 + 8 <= width && y0 + 8 <= height) {
    stride = width;
    return plane + static_cast<std::ptrdiff_t>(y0) * width + x0;
  }
  for (int y = 0; y < 8; ++y) {
    const std::uint8_t* row = plane + static_cast<std::ptrdiff_t>(std::min(y0 + y, height - 1)) * width;
    for (int x = 0; x < 8; ++x) scratch[y * 8 + x] = row[std::min(x0 + x, width - 1)];
  }
  stride = 8;
  return scratch;
}

// Copies block_w x block_h samples (rows 8 apart) to (x0, y0), leaving out
// whatever falls outside width x height.
inline void put_block(const std::uint8_t* samples, int block_w, int block_h, std::uint8_t* plane, int width, int height,
                      int x0, int y0) {
  const int w = std::min(block_w, width - x0);
  const int h = std::min(block_h, height - y0);
  for (int y = 0; y < h; ++y) {
    std::copy(samples + y * 8, samples + y * 8 + w, plane + static_cast<std::ptrdiff_t>(y0 + y) * width + x0);
  }
}

}  // namespace qz::plane_blocks
