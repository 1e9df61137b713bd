// Inverse DCTs of one 8x8 coefficient block to 8x8 samples or fewer: the 16
// output sizes of the IJG integer family, from 1x1 to 8x8, eight of them
// non-square. The square ones give exactly what libjpeg-turbo's exported
// transforms give; the non-square ones follow the IJG flow graphs.
//
// The downscaler decodes quantised source blocks through them straight into
// smaller blocks; the quality search decodes dequantised blocks at 8x8.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qz {

inline constexpr int kDctSize = 8;
inline constexpr int kDctBlockArea = kDctSize * kDctSize;

// One transform: each of the 64 coefficients (natural, row-major order) is
// multiplied by its multiplier, and out_h rows of out_w samples are written,
// `stride` bytes apart. Pass kUnitMultipliers for coefficients that are
// already dequantised.
using jreco_idct_fn = void (*)(const int* multipliers, const std::int16_t* coefs, std::uint8_t* out,
                               std::ptrdiff_t stride);

extern const int kUnitMultipliers[kDctBlockArea];

void jreco_idct_1x1(const int* multipliers, const std::int16_t* coefs, std::uint8_t* out, std::ptrdiff_t stride);
void jreco_idct_2x2(const int* multipliers, const std::int16_t* coefs, std::uint8_t* out, std::ptrdiff_t stride);
void jreco_idct_3x3(const int* multipliers, const std::int16_t* coefs, std::uint8_t* out, std::ptrdiff_t stride);
void jreco_idct_4x4(const int* multipliers, const std::int16_t* coefs, std::uint8_t* out, std::ptrdiff_t stride);
void jreco_idct_5x5(const int* multipliers, const std::int16_t* coefs, std::uint8_t* out, std::ptrdiff_t stride);
void jreco_idct_6x6(const int* multipliers, const std::int16_t* coefs, std::uint8_t* out, std::ptrdiff_t stride);
void jreco_idct_7x7(const int* multipliers, const std::int16_t* coefs, std::uint8_t* out, std::ptrdiff_t stride);
void jreco_idct_8x8(const int* multipliers, const std::int16_t* coefs, std::uint8_t* out, std::ptrdiff_t stride);
// Width x height: 8x4 makes 4 rows of 8 samples.
void jreco_idct_8x4(const int* multipliers, const std::int16_t* coefs, std::uint8_t* out, std::ptrdiff_t stride);
void jreco_idct_6x3(const int* multipliers, const std::int16_t* coefs, std::uint8_t* out, std::ptrdiff_t stride);
void jreco_idct_4x2(const int* multipliers, const std::int16_t* coefs, std::uint8_t* out, std::ptrdiff_t stride);
void jreco_idct_2x1(const int* multipliers, const std::int16_t* coefs, std::uint8_t* out, std::ptrdiff_t stride);
void jreco_idct_4x8(const int* multipliers, const std::int16_t* coefs, std::uint8_t* out, std::ptrdiff_t stride);
void jreco_idct_3x6(const int* multipliers, const std::int16_t* coefs, std::uint8_t* out, std::ptrdiff_t stride);
void jreco_idct_2x4(const int* multipliers, const std::int16_t* coefs, std::uint8_t* out, std::ptrdiff_t stride);
void jreco_idct_1x2(const int* multipliers, const std::int16_t* coefs, std::uint8_t* out, std::ptrdiff_t stride);

// The transforms by [out_w - 1][out_h - 1]; null where no transform exists.
// Constant data, initialised before any code runs.
extern const jreco_idct_fn method_ptr_2[kDctSize][kDctSize];

// The transform for out_w x out_h, or null (also for sizes outside 1..8).
jreco_idct_fn jreco_idct_for(int out_w, int out_h);

// Scaled inverse DCT of a dequantised block: writes out_w x out_h samples as
// int16 into the first out_h rows (stride 8) of `pixels` and answers 0; for a
// size pair without a transform answers -1 and leaves `pixels` untouched.
int jreco_idct_scale_IJG(std::int16_t* pixels, const std::int16_t* coefs, int out_w, int out_h);

// 8x8 inverse DCT of a dequantised block, samples as int16.
void jreco_idct_IJG(std::int16_t* pixels, const std::int16_t* coefs);

}  // namespace qz
