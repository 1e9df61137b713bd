// Per-block steps shared by the plane decode, the tile evaluation and the
// final requantisation. Coefficients are held quantised; a block is
// dequantised on the way (value times its multiplier), in int, where no
// product of a 16-bit coefficient and a 16-bit step can overflow.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

#include "libqz/dct/chen_wang_idct.h"
#include "libqz/search/coefficient_store.h"

namespace qz::search {

inline std::int16_t saturate16(long long v) {
  return static_cast<std::int16_t>(std::clamp<long long>(v, std::numeric_limits<std::int16_t>::min(),
                                                         std::numeric_limits<std::int16_t>::max()));
}

// No non-zero coefficient seen yet.
inline constexpr int kNoSymbol = std::numeric_limits<int>::max();

// Dequantises one block into `out` and lowers `smallest` to the smallest
// non-zero magnitude met.
inline void dequantiseBlock(const std::int16_t* coefs, const int* multipliers, std::int16_t* out, int& smallest) {
  for (int k = 0; k < kBlockSize; ++k) {
    const int value = coefs[k] * multipliers[k];
    if (value != 0) smallest = std::min(smallest, value < 0 ? -value : value);
    out[k] = saturate16(value);
  }
}

// The one inverse transform of the search, in place: the planes and every
// rebuilt tile come out of it, so that a tile requantised with the source's
// own table is byte for byte the decoded tile and scores exactly 1.
inline void inverseTransform(std::int16_t* block) { idct(block); }

// Writes an inverse-transformed block (64 samples as int16) at (x0, y0) of a
// plane or tile buffer, leaving out what lies at or beyond (limitX, limitY).
inline void putSamples(const std::int16_t* samples, std::uint8_t* dst, std::ptrdiff_t stride, int x0, int y0,
                       int limitX, int limitY) {
  const int columns = std::min(8, limitX - x0);
  const int rows = std::min(8, limitY - y0);
  for (int y = 0; y < rows; ++y) {
    std::uint8_t* row = dst + (y0 + y) * stride + x0;
    for (int x = 0; x < columns; ++x) row[x] = static_cast<std::uint8_t>(samples[y * 8 + x]);
  }
}

}  // namespace qz::search
