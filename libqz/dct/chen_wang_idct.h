// The core's own 8x8 inverse DCT: the integer Chen-Wang transform of the
// MPEG-2 reference decoder, with the +128 level shift and the clip to 0..255
// folded into its clipping table.
#pragma once

#include <array>
#include <cstdint>

namespace qz {

// Entry k is clamp(k - 127, 0, 255): read at 255 + v it gives clamp(v + 128).
inline constexpr int kIdctClipTableSize = 512;
inline constexpr int kIdctClipOrigin = 255;

constexpr std::array<std::int16_t, kIdctClipTableSize> make_idct_clip_table() {
  std::array<std::int16_t, kIdctClipTableSize> t{};
  for (int k = 0; k < kIdctClipTableSize; ++k) {
    const int v = k - 256 + 129;
    t[k] = static_cast<std::int16_t>(v < 0 ? 0 : v > 255 ? 255 : v);
  }
  return t;
}

inline constexpr std::array<std::int16_t, kIdctClipTableSize> kIdctClipTable = make_idct_clip_table();

// A transform output v as a sample, clamp(v + 128, 0, 255). The index is
// clamped too: coefficients far outside a real JPEG's range push v past the
// table, and must still read inside it.
inline std::int16_t idct_clip(int v) {
  int index = kIdctClipOrigin + v;
  index = index < 0 ? 0 : index >= kIdctClipTableSize ? kIdctClipTableSize - 1 : index;
  return kIdctClipTable[static_cast<std::size_t>(index)];
}

// Inverse-transforms a block of 64 dequantised coefficients (natural order)
// in place into 64 samples of 0..255.
void idct(std::int16_t* block);

// The same transform computed one row and one column at a time: what idct
// falls back to for coefficients far outside a real JPEG's range, and the
// reference that its eight-lane form is held to.
void idct_one_at_a_time(std::int16_t* block);

}  // namespace qz
