// The kernels behind the block-matching table, in table order.
#pragma once

#include <cstdint>

#include "hevc/blockmatch/block_match_table.h"

namespace wqkhevc::blockmatch {

// kTemplate lists these functions by position, so two with the same signature, such as sad16x16
// and satd16x16By2, could change places there without a compile error. Any bytesPerSample other
// than 2 reads 8-bit samples.
uint32_t meanVariance(const void* block, int stride, int width, int height, int bytesPerSample, uint32_t* variance);
uint32_t sad16x16(const uint8_t* a, int aStride, const uint8_t* b, int bStride);
uint32_t satd16x16By2(const uint8_t* a, int aStride, const uint8_t* b, int bStride);
uint32_t satd16x16By4(const uint8_t* a, int aStride, const uint8_t* b, int bStride);
uint32_t satd16x16By8(const uint8_t* a, int aStride, const uint8_t* b, int bStride);
// `dst` receives srcWidth / 4 by srcHeight / 4 samples; remainders are dropped.
void downscale4(const uint8_t* src, int srcStride, int srcWidth, int srcHeight, uint8_t* dst, int dstStride);
uint32_t activity16x16(const uint8_t* block, int stride, uint32_t* out);
GradientStats gradient8(const uint8_t* block, int stride, int width, int height);
// `per16x16` needs (width / 16) * (height / 16) records; a 40x40 region fills four, and its
// partial blocks are ignored.
void gradientRegion8(const uint8_t* region, int stride, int width, int height, GradientStats* per16x16);
// Any size other than 8 takes the single 16x16 call and leaves `quarters` untouched.
GradientStats gradient16x16(const uint8_t* block, int stride, int size, GradientStats* quarters);
void angular16x16(const uint8_t* ref, int angle, uint8_t* dst, int dstStride);
void levelMap8(const uint8_t* src, uint8_t* dst, int count, int a, int b, int c);
uint64_t sad8(const uint8_t* a, int aStride, const uint8_t* b, int bStride, int width, int height);
uint64_t ssd8(const uint8_t* a, int aStride, const uint8_t* b, int bStride, int width, int height);
void nothing();
GradientStats gradient16(const uint16_t* block, int stride, int width, int height);
// Needs (width / 8) * (height / 8) records, which are overwritten, not added to.
void gradientRegion16(const uint16_t* region, int stride, int width, int height, int b, GradientStats* per8x8);
// `maxValue` must not be negative, as the clamp runs from 0 up to it.
void levelMap16(const uint16_t* src, uint16_t* dst, int count, int a, int b, int c, int maxValue);
uint64_t sad16(const uint16_t* a, int aStride, const uint16_t* b, int bStride, int width, int height, int shift);
uint64_t ssd16(const uint16_t* a, int aStride, const uint16_t* b, int bStride, int width, int height, int shift);

}  // namespace wqkhevc::blockmatch
