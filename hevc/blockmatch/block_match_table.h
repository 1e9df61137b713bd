// A table of block-distortion and block-analysis kernels of the kind an
// encoder's analysis uses (sums of absolute and squared differences,
// Hadamard-transformed differences, gradient statistics, mean and variance,
// a downscale, a level mapping and a 16x16 angular predictor), for 8-bit and
// 16-bit samples. It is created before main runs and released at exit; the
// decoder itself reads none of it. Strides count samples. A width or height
// of 0 makes the distortion kernels return 0 and the statistics kernels
// write 0.
#pragma once

#include <cstdint>

namespace wqkhevc {

struct GradientStats {
  int64_t xy = 0;  // sum of gx * gy
  int64_t xx = 0;  // sum of gx^2
  int64_t yy = 0;  // sum of gy^2
};

struct BlockMatchKernelTable {
  // 0: mean x 32 of a w x h block of 1- or 2-byte samples, and its variance.
  uint32_t (*meanVariance)(const void* block, int stride, int width, int height, int bytesPerSample,
                           uint32_t* variance);
  // 1 to 4: 16x16 blocks of 8-bit samples: SAD, and SATD in 2x2, 4x4
  // (total (sum + 1) >> 1) and 8x8 (each (sum + 2) >> 2) transforms.
  uint32_t (*sad16x16)(const uint8_t* a, int aStride, const uint8_t* b, int bStride);
  uint32_t (*satd16x16By2)(const uint8_t* a, int aStride, const uint8_t* b, int bStride);
  uint32_t (*satd16x16By4)(const uint8_t* a, int aStride, const uint8_t* b, int bStride);
  uint32_t (*satd16x16By8)(const uint8_t* a, int aStride, const uint8_t* b, int bStride);
  // 5: quarter size in each direction, [1 2 1; 2 4 2; 1 2 1] / 16 around
  // input row 4j, column 4i + 1 for output (i, j); coordinates clamp to the
  // source.
  void (*downscale4)(const uint8_t* src, int srcStride, int srcWidth, int srcHeight, uint8_t* dst, int dstStride);
  // 6: 16x16 activity against the mean of the sample above and to the left;
  // the block's row above and column to the left are read.
  uint32_t (*activity16x16)(const uint8_t* block, int stride, uint32_t* out);
  // 7: central-difference gradients over the block's interior samples.
  GradientStats (*gradient8)(const uint8_t* block, int stride, int width, int height);
  // 8: entry 7 on every 8x8 block of a region, summed per 16x16 (one record
  // per 16x16, row-major).
  void (*gradientRegion8)(const uint8_t* region, int stride, int width, int height, GradientStats* per16x16);
  // 9: a 16x16 block in one call (size 16), or as four 8x8 calls whose
  // records go to quarters[0..3] and their sum to the result (size 8).
  GradientStats (*gradient16x16)(const uint8_t* block, int stride, int size, GradientStats* quarters);
  // 10: 16x16 angular prediction with 1/32-sample interpolation; `ref` has
  // 16 samples before index 0 and 48 from it.
  void (*angular16x16)(const uint8_t* ref, int angle, uint8_t* dst, int dstStride);
  // 11: clip(0, 255, (2^c / a) (x - b) + 0.5).
  void (*levelMap8)(const uint8_t* src, uint8_t* dst, int count, int a, int b, int c);
  // 12, 13: SAD and SSD of w x h 8-bit blocks.
  uint64_t (*sad8)(const uint8_t* a, int aStride, const uint8_t* b, int bStride, int width, int height);
  uint64_t (*ssd8)(const uint8_t* a, int aStride, const uint8_t* b, int bStride, int width, int height);
  // 14: does nothing.
  void (*nothing)();
  // 15, 16: gradients of 16-bit samples; the region form writes one record
  // per 8x8 block, each rounded down by 2b bits when b > 0.
  GradientStats (*gradient16)(const uint16_t* block, int stride, int width, int height);
  void (*gradientRegion16)(const uint16_t* region, int stride, int width, int height, int b, GradientStats* per8x8);
  // 17: level mapping as entry 11, clipped to maxValue.
  void (*levelMap16)(const uint16_t* src, uint16_t* dst, int count, int a, int b, int c, int maxValue);
  // 18, 19: SAD shifted right by `shift`; SSD with each row's sum shifted
  // right by 2 shift.
  uint64_t (*sad16)(const uint16_t* a, int aStride, const uint16_t* b, int bStride, int width, int height, int shift);
  uint64_t (*ssd16)(const uint16_t* a, int aStride, const uint16_t* b, int bStride, int width, int height, int shift);
};
static_assert(sizeof(BlockMatchKernelTable) == 20 * sizeof(void (*)()));

// The process-wide table; null only after release at exit.
const BlockMatchKernelTable* blockMatchKernels();

// The entries through which entries 8, 9 and 16 reach entries 7 and 15.
GradientStats gradientStats8(const uint8_t* block, int stride, int width, int height);
GradientStats gradientStats16(const uint16_t* block, int stride, int width, int height);

}  // namespace wqkhevc
