// The forward DCT of one 8x8 block: the IJG accurate integer transform, and
// the core's block form of it, which descales the result and can keep only a
// top-left corner of the coefficients (a low-pass filter in the DCT domain).
#pragma once

#include <cstddef>
#include <cstdint>

namespace qz {

// The IJG accurate integer forward DCT of 8x8 samples (rows `stride` bytes
// apart). Like libjpeg's, its coefficients are 8 times the true DCT's.
void fdct_islow_8x8(const std::uint8_t* samples, std::ptrdiff_t stride, int coefs[64]);

// Forward DCT of a pixel block: the low byte of each of the 64 values is a
// sample; the coefficients are descaled (arithmetic shift right by 3). With
// `truncate` set only rows 0..rows-1 and, within them, columns 0..cols-1 are
// kept and the rest is zero; a non-positive cols or rows clears the block.
void jreco_fdct_IJG(std::int16_t* coefs, const std::int16_t* pixels, int truncate, int cols, int rows);

// Keeps the top-left rows x cols coefficients of a block and zeroes the rest
// (counts are clamped to 0..8).
void LPF_dct(std::int16_t* block, int cols, int rows);

}  // namespace qz
