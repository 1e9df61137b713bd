// The decoder's per-block sample loops, reached through one process-wide
// table. Callers never call a kernel by name: they take the entry at its
// slot (kernel_slots.h says how the computed slots are chosen), so that
// faster variants can later take a slot without any caller changing.
//
// Conventions shared by every kernel: blocks are row-major, strides count
// elements of their own array (never bytes), 8-bit pictures hold one byte and
// 9- to 14-bit pictures one 16-bit word per sample, and coefficient, residual
// and intra reference arrays are int16 for both sample sizes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace wqkhevc {

// Transforms and residuals.
template <typename Element>
using CopyBlockFn = void (*)(Element* dst, int dstStride, const Element* src, int srcStride, int width, int height);
using TransformSkipFn = void (*)(int16_t* dst, int dstStride, const int16_t* coefficients, int bitDepth);
// The three dequantisation variants share one argument list: `scale` points
// at one levelScale value (flat) or at the per-position factors (scaling
// lists), and `parameter` is per, the rounding addend or the level bound.
using DequantiseFn = void (*)(int16_t* dst, int16_t* levels, int count, const uint16_t* scale, int parameter,
                              int shift);
using InverseTransformFn = void (*)(int16_t* dst, const int16_t* coefficients, int bitDepthMinus8);
using TransformPassFn = void (*)(const int16_t* src, int16_t* dst, int shift, int dstStride);
using AddResidual16Fn = void (*)(uint16_t* dst, int dstStride, const uint16_t* prediction, int predictionStride,
                                 const int16_t* residual, int maxValue);
using AddResidual8Fn = void (*)(uint8_t* dst, int dstStride, const uint8_t* prediction, int predictionStride,
                                const int16_t* residual);

// Intra prediction. `left` and `top` point at index 0 of reference arrays
// with room before it: index -1 is the corner, 0 .. 2N-1 the column to the
// left (top to bottom) and the row above (left to right).
using FilterIntraRefsFn = void (*)(int16_t* left, int16_t* top, int16_t* leftOut, int16_t* topOut, int log2Size,
                                   int bitDepth, bool strongAllowed);
using FillIntraRefsFn = void (*)(int16_t* left, int16_t* top, int size, int bitDepth);
template <typename Sample>
using GatherIntraRefsFn = void (*)(const Sample* block, int16_t* left, int16_t* top, int size, int pictureStride,
                                   int topCount, int leftCount);
template <typename Sample>
using GatherIntraRefsMaskedFn = void (*)(const Sample* block, int16_t* left, int16_t* top, int size,
                                         int pictureStride, int topCount, int leftCount, int mask);
template <typename Sample>
using PredictPlanarFn = void (*)(const int16_t* left, const int16_t* top, Sample* dst, int dstStride, int log2Size);
template <typename Sample>
using PredictDcFn = void (*)(const int16_t* left, const int16_t* top, Sample* dst, int dstStride, int log2Size,
                             bool edgeFilter);
template <typename Sample>
using PredictAngularFn = void (*)(Sample* dst, int dstStride, const int16_t* mainRef, int angle, int size,
                                  bool horizontal, const int16_t* sideRef, bool edgeFilter, int maxValue);

// Deblocking. `q0` is the first Q-side sample of the edge piece: across a
// vertical edge samples lie one apart and lines `stride` apart, across a
// horizontal edge the reverse. tC and beta are already scaled to the bit
// depth; flags bit 2 keeps the P side, bit 3 the Q side as they were. The
// 8-bit members clip to 255 and take no maxValue.
using DeblockLuma16Fn = void (*)(uint16_t* q0, int stride, int tc, int flags, int beta, int maxValue);
using DeblockLuma8Fn = void (*)(uint8_t* q0, int stride, int tc, int flags, int beta);
using DeblockLumaFour16Fn = void (*)(uint16_t* q0, int stride, const int32_t* tc, const uint8_t* flags,
                                     const int32_t* beta, int maxValue);
using DeblockLumaFour8Fn = void (*)(uint8_t* q0, int stride, const int32_t* tc, const uint8_t* flags,
                                    const int32_t* beta);
using DeblockChroma16Fn = void (*)(uint16_t* cbQ0, uint16_t* crQ0, int stride, int flags, int tcCb, int tcCr,
                                   int maxValue);
using DeblockChroma8Fn = void (*)(uint8_t* cbQ0, uint8_t* crQ0, int stride, int flags, int tcCb, int tcCr);

// Sample adaptive offset, in place on a block of at most 64 samples' width.
// `offsets` is indexed by 2 + sign(s - a) + sign(s - b); the neighbours above
// row 0 and left of column 0 come from the caller's copies taken before SAO
// reached them (the row above from index -1 to width, the left column from
// index 0 to height), those right of and below the block from the plane.
// Every kernel returns the block's last column as it was before filtering.
// Band offsets are int32: scaled by log2_sao_offset_scale they outgrow a byte.
template <typename Sample>
using SaoEdgeHorizontalFn = void (*)(Sample* block, const int32_t* offsets, int maxValue, const Sample* leftColumn,
                                     int height, int width, int stride, Sample* lastColumn);
template <typename Sample>
using SaoEdgeVerticalFn = void (*)(Sample* block, const int32_t* offsets, int maxValue, const Sample* rowAbove,
                                   int width, int height, int stride, Sample* lastColumn);
template <typename Sample>
using SaoEdgeDiagonalFn = void (*)(Sample* block, const int32_t* offsets, int maxValue, const Sample* rowAbove,
                                   const Sample* leftColumn, int height, int width, int stride, Sample* lastColumn);
template <typename Sample>
using SaoBandFn = void (*)(Sample* block, const int32_t* bandTable, int bitDepth, int maxValue, int width,
                           int height, int stride, Sample* lastColumn);

// Slots whose kernels (inter prediction) are not written yet;
// they stay null and nothing calls them.
using PendingKernel = void (*)();

// One field per slot, in slot order; groups whose slot is computed are arrays.
struct DspKernelTable {
  CopyBlockFn<int16_t> copyCoefficients;                       // 0
  TransformSkipFn transformSkip4x4;                            // 1
  DequantiseFn dequantise[3];                                  // 2 flat, 3 scaled, 4 scaled with left shift
  InverseTransformFn inverseTransform[5];                      // 5 DST 4x4, 6 DCT 4x4, 7 8x8, 8 16x16, 9 32x32
  TransformPassFn transformPass[5];                            // 10 DST 4, 11 DCT 4, 12 8, 13 16, 14 32 points
  FilterIntraRefsFn filterIntraRefs;                           // 15
  FillIntraRefsFn fillIntraRefs;                               // 16
  PendingKernel interpLumaVInterToInter = {};                  // 17
  PendingKernel interpChromaVInterToInter = {};                // 18
  CopyBlockFn<uint16_t> copyBlock16;                           // 19
  PredictPlanarFn<uint16_t> predictPlanar16;                   // 20
  PredictAngularFn<uint16_t> predictAngular16;                 // 21
  PredictDcFn<uint16_t> predictDc16;                           // 22
  GatherIntraRefsFn<uint16_t> gatherIntraRefs16;               // 23
  GatherIntraRefsMaskedFn<uint16_t> gatherIntraRefsMasked16;   // 24
  PendingKernel copyBlockPadded16 = {};                        // 25
  AddResidual16Fn addResidual16[4];                            // 26 .. 29: 4x4 to 32x32
  SaoEdgeHorizontalFn<uint16_t> saoEdgeHorizontal16;           // 30
  SaoEdgeVerticalFn<uint16_t> saoEdgeVertical16;               // 31
  SaoEdgeDiagonalFn<uint16_t> saoEdge135_16;                   // 32
  SaoEdgeDiagonalFn<uint16_t> saoEdge45_16;                    // 33
  SaoBandFn<uint16_t> saoBand16;                               // 34
  DeblockLuma16Fn deblockLumaVertical4_16;                     // 35
  DeblockLuma16Fn deblockLumaHorizontal4_16;                   // 36
  DeblockLumaFour16Fn deblockLumaVertical16_16;                // 37
  DeblockLumaFour16Fn deblockLumaHorizontal16_16;              // 38
  DeblockChroma16Fn deblockChromaVertical16;                   // 39
  DeblockChroma16Fn deblockChromaHorizontal16;                 // 40
  PendingKernel averageBi16 = {};                              // 41
  PendingKernel fullSampleToInter16 = {};                      // 42
  PendingKernel interpLumaHToSamples16[3] = {};                // 43 .. 45: by luma bit depth
  PendingKernel interpLumaHToInter16[3] = {};                  // 46 .. 48: by luma bit depth
  PendingKernel interpLumaVToSamples16 = {};                   // 49
  PendingKernel interpLumaVInterToSamples16 = {};              // 50
  PendingKernel interpLumaVToInter16 = {};                     // 51
  PendingKernel interpChromaHToSamples16 = {};                 // 52
  PendingKernel interpChromaVToSamples16 = {};                 // 53
  PendingKernel interpChromaHToInter16 = {};                   // 54
  PendingKernel interpChromaVInterToSamples16 = {};            // 55
  PendingKernel interpChromaVToInter16 = {};                   // 56
  PendingKernel fullSampleToInterPadded16 = {};                // 57
  PendingKernel weightUniLumaH16 = {};                         // 58
  PendingKernel weightUniLumaV16 = {};                         // 59
  PendingKernel weightUniLumaHV16 = {};                        // 60
  PendingKernel weightUniChromaH16 = {};                       // 61
  PendingKernel weightUniChromaV16 = {};                       // 62
  PendingKernel weightUniChromaHV16 = {};                      // 63
  PendingKernel weightBi16 = {};                               // 64
  PendingKernel weightUni16 = {};                              // 65
  PendingKernel weightUniFullSample16 = {};                    // 66
  CopyBlockFn<uint8_t> copyBlock8;                             // 67
  PredictPlanarFn<uint8_t> predictPlanar8;                     // 68
  PredictAngularFn<uint8_t> predictAngular8;                   // 69
  PredictDcFn<uint8_t> predictDc8;                             // 70
  GatherIntraRefsFn<uint8_t> gatherIntraRefs8;                 // 71
  GatherIntraRefsMaskedFn<uint8_t> gatherIntraRefsMasked8;     // 72
  PendingKernel copyBlockPadded8 = {};                         // 73
  AddResidual8Fn addResidual8[4];                              // 74 .. 77: 4x4 to 32x32
  SaoEdgeHorizontalFn<uint8_t> saoEdgeHorizontal8;             // 78
  SaoEdgeVerticalFn<uint8_t> saoEdgeVertical8;                 // 79
  SaoEdgeDiagonalFn<uint8_t> saoEdge135_8;                     // 80
  SaoEdgeDiagonalFn<uint8_t> saoEdge45_8;                      // 81
  SaoBandFn<uint8_t> saoBand8;                                 // 82
  DeblockLuma8Fn deblockLumaVertical4_8;                       // 83
  DeblockLuma8Fn deblockLumaHorizontal4_8;                     // 84
  DeblockLumaFour8Fn deblockLumaVertical16_8;                  // 85
  DeblockLumaFour8Fn deblockLumaHorizontal16_8;                // 86
  DeblockChroma8Fn deblockChromaVertical8;                     // 87
  DeblockChroma8Fn deblockChromaHorizontal8;                   // 88
  PendingKernel averageBi8 = {};                               // 89
  PendingKernel fullSampleToInter8 = {};                       // 90
  PendingKernel interpLumaHToSamples8 = {};                    // 91
  PendingKernel interpLumaVToSamples8 = {};                    // 92
  PendingKernel interpLumaHToInter8 = {};                      // 93
  PendingKernel interpLumaVToInter8 = {};                      // 94
  PendingKernel interpLumaVInterToSamples8 = {};               // 95
  PendingKernel interpChromaHToSamples8 = {};                  // 96
  PendingKernel interpChromaVToSamples8 = {};                  // 97
  PendingKernel interpChromaHToInter8 = {};                    // 98
  PendingKernel interpChromaVToInter8 = {};                    // 99
  PendingKernel interpChromaVInterToSamples8 = {};             // 100
  PendingKernel fullSampleToInterPadded8 = {};                 // 101
  PendingKernel weightUniLumaH8 = {};                          // 102
  PendingKernel weightUniLumaV8 = {};                          // 103
  PendingKernel weightUniLumaHV8 = {};                         // 104
  PendingKernel weightUniChromaH8 = {};                        // 105
  PendingKernel weightUniChromaV8 = {};                        // 106
  PendingKernel weightUniChromaHV8 = {};                       // 107
  PendingKernel weightBi8 = {};                                // 108
  PendingKernel weightUni8 = {};                               // 109
  PendingKernel weightUniFullSample8 = {};                     // 110
};

inline constexpr int kDspKernelSlots = 111;

// The table, filled when the program is built and never written: every
// decoder and thread reads the same entries without a lock. The decoder's
// disable_cpu_extensions setting selects nothing; the portable kernels serve.
const DspKernelTable& dspKernels();

}  // namespace wqkhevc
