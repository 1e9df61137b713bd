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

// Inter prediction. An intermediate block holds int16 values equal to the
// 14-bit prediction minus 8192; a pair of them (averageBi) shares the stride
// of the block width. Sample kernels of 16-bit pictures take signed taps, the
// 8-bit ones that read samples take tap magnitudes (inter_filters.h).
using InterToInterFn = void (*)(int16_t* dst, int dstStride, const int16_t* src, int srcStride, int width,
                                int height, const int16_t* taps);
using AverageBi16Fn = void (*)(uint16_t* dst, int dstStride, const int16_t* pred0, const int16_t* pred1, int width,
                               int height, int maxValue, int addend, int shift);
using AverageBi8Fn = void (*)(uint8_t* dst, int dstStride, const int16_t* pred0, const int16_t* pred1, int width,
                              int height);
using FullSampleToInter16Fn = void (*)(const uint16_t* src, int srcStride, int16_t* dst, int dstStride, int width,
                                       int height, int bitDepth);
using FullSampleToInter8Fn = void (*)(const uint8_t* src, int srcStride, int16_t* dst, int dstStride, int width,
                                      int height);
using FullSampleToInterPadded16Fn = void (*)(const uint16_t* src, int srcStride, int16_t* dst, int dstStride,
                                             int width, int height, int bitDepth, int xOver, int yOver);
using FullSampleToInterPadded8Fn = void (*)(const uint8_t* src, int srcStride, int16_t* dst, int dstStride,
                                            int width, int height, int xOver, int yOver);
template <typename Sample>
using CopyBlockPaddedFn = void (*)(const Sample* src, int srcStride, Sample* dst, int dstStride, int width,
                                   int height, int xOver, int yOver);
using InterpToSamples16Fn = void (*)(uint16_t* dst, int dstStride, const uint16_t* src, int srcStride, int width,
                                     int height, const int16_t* taps, int maxValue);
using InterpToSamples8Fn = void (*)(uint8_t* dst, int dstStride, const uint8_t* src, int srcStride, int width,
                                    int height, const uint8_t* tapMagnitudes);
using InterpToInter16Fn = void (*)(int16_t* dst, int dstStride, const uint16_t* src, int srcStride, int width,
                                   int height, const int16_t* taps, int shift);
using InterpToInter8Fn = void (*)(int16_t* dst, int dstStride, const uint8_t* src, int srcStride, int width,
                                  int height, const uint8_t* tapMagnitudes);
using InterToSamples16Fn = void (*)(uint16_t* dst, int dstStride, const int16_t* src, int srcStride, int width,
                                    int height, const int16_t* taps, int maxValue, int shift);
using InterToSamples8Fn = void (*)(uint8_t* dst, int dstStride, const int16_t* src, int srcStride, int width,
                                   int height, const int16_t* taps);
using WeightUniDirection16Fn = void (*)(const uint16_t* src, int srcStride, uint16_t* dst, int dstStride, int width,
                                        int height, int fraction, int bitDepth, int weight, int offset,
                                        int log2Denominator);
using WeightUniDirection8Fn = void (*)(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width,
                                       int height, int fraction, int weight, int offset, int log2Denominator);
using WeightUniBoth16Fn = void (*)(const uint16_t* src, int srcStride, uint16_t* dst, int dstStride, int width,
                                   int height, int xFraction, int yFraction, int bitDepth, int weight, int offset,
                                   int log2Denominator);
using WeightUniBoth8Fn = void (*)(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width,
                                  int height, int xFraction, int yFraction, int weight, int offset,
                                  int log2Denominator);
using WeightBi16Fn = void (*)(const int16_t* pred0, const int16_t* pred1, int predStride, uint16_t* dst,
                              int dstStride, int width, int height, int weight0, int weight1, int offsetSum,
                              int log2DenominatorPlus1, int bitDepth);
using WeightBi8Fn = void (*)(const int16_t* pred0, const int16_t* pred1, int predStride, uint8_t* dst,
                             int dstStride, int width, int height, int weight0, int weight1, int offsetSum,
                             int log2DenominatorPlus1);
using WeightUni16Fn = void (*)(const int16_t* src, int srcStride, uint16_t* dst, int dstStride, int width,
                               int height, int weight, int offset, int log2Denominator, int bitDepth);
using WeightUni8Fn = void (*)(const int16_t* src, int srcStride, uint8_t* dst, int dstStride, int width, int height,
                              int weight, int offset, int log2Denominator);
using WeightUniFullSample16Fn = void (*)(const uint16_t* src, int srcStride, uint16_t* dst, int dstStride,
                                         int width, int height, int weight, int offset, int log2Denominator,
                                         int bitDepth);
using WeightUniFullSample8Fn = void (*)(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width,
                                        int height, int weight, int offset, int log2Denominator);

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

// One field per slot, in slot order; groups whose slot is computed are arrays.
struct DspKernelTable {
  CopyBlockFn<int16_t> copyCoefficients;                       // 0
  TransformSkipFn transformSkip4x4;                            // 1
  DequantiseFn dequantise[3];                                  // 2 flat, 3 scaled, 4 scaled with left shift
  InverseTransformFn inverseTransform[5];                      // 5 DST 4x4, 6 DCT 4x4, 7 8x8, 8 16x16, 9 32x32
  TransformPassFn transformPass[5];                            // 10 DST 4, 11 DCT 4, 12 8, 13 16, 14 32 points
  FilterIntraRefsFn filterIntraRefs;                           // 15
  FillIntraRefsFn fillIntraRefs;                               // 16
  InterToInterFn interpLumaVInterToInter;                      // 17
  InterToInterFn interpChromaVInterToInter;                    // 18
  CopyBlockFn<uint16_t> copyBlock16;                           // 19
  PredictPlanarFn<uint16_t> predictPlanar16;                   // 20
  PredictAngularFn<uint16_t> predictAngular16;                 // 21
  PredictDcFn<uint16_t> predictDc16;                           // 22
  GatherIntraRefsFn<uint16_t> gatherIntraRefs16;               // 23
  GatherIntraRefsMaskedFn<uint16_t> gatherIntraRefsMasked16;   // 24
  CopyBlockPaddedFn<uint16_t> copyBlockPadded16;               // 25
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
  AverageBi16Fn averageBi16;                                   // 41
  FullSampleToInter16Fn fullSampleToInter16;                   // 42
  InterpToSamples16Fn interpLumaHToSamples16[3];               // 43 .. 45: by luma bit depth
  InterpToInter16Fn interpLumaHToInter16[3];                   // 46 .. 48: by luma bit depth
  InterpToSamples16Fn interpLumaVToSamples16;                  // 49
  InterToSamples16Fn interpLumaVInterToSamples16;              // 50
  InterpToInter16Fn interpLumaVToInter16;                      // 51
  InterpToSamples16Fn interpChromaHToSamples16;                // 52
  InterpToSamples16Fn interpChromaVToSamples16;                // 53
  InterpToInter16Fn interpChromaHToInter16;                    // 54
  InterToSamples16Fn interpChromaVInterToSamples16;            // 55
  InterpToInter16Fn interpChromaVToInter16;                    // 56
  FullSampleToInterPadded16Fn fullSampleToInterPadded16;       // 57
  WeightUniDirection16Fn weightUniLumaH16;                     // 58
  WeightUniDirection16Fn weightUniLumaV16;                     // 59
  WeightUniBoth16Fn weightUniLumaHV16;                         // 60
  WeightUniDirection16Fn weightUniChromaH16;                   // 61
  WeightUniDirection16Fn weightUniChromaV16;                   // 62
  WeightUniBoth16Fn weightUniChromaHV16;                       // 63
  WeightBi16Fn weightBi16;                                     // 64
  WeightUni16Fn weightUni16;                                   // 65
  WeightUniFullSample16Fn weightUniFullSample16;               // 66
  CopyBlockFn<uint8_t> copyBlock8;                             // 67
  PredictPlanarFn<uint8_t> predictPlanar8;                     // 68
  PredictAngularFn<uint8_t> predictAngular8;                   // 69
  PredictDcFn<uint8_t> predictDc8;                             // 70
  GatherIntraRefsFn<uint8_t> gatherIntraRefs8;                 // 71
  GatherIntraRefsMaskedFn<uint8_t> gatherIntraRefsMasked8;     // 72
  CopyBlockPaddedFn<uint8_t> copyBlockPadded8;                 // 73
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
  AverageBi8Fn averageBi8;                                     // 89
  FullSampleToInter8Fn fullSampleToInter8;                     // 90
  InterpToSamples8Fn interpLumaHToSamples8;                    // 91
  InterpToSamples8Fn interpLumaVToSamples8;                    // 92
  InterpToInter8Fn interpLumaHToInter8;                        // 93
  InterpToInter8Fn interpLumaVToInter8;                        // 94
  InterToSamples8Fn interpLumaVInterToSamples8;                // 95
  InterpToSamples8Fn interpChromaHToSamples8;                  // 96
  InterpToSamples8Fn interpChromaVToSamples8;                  // 97
  InterpToInter8Fn interpChromaHToInter8;                      // 98
  InterpToInter8Fn interpChromaVToInter8;                      // 99
  InterToSamples8Fn interpChromaVInterToSamples8;              // 100
  FullSampleToInterPadded8Fn fullSampleToInterPadded8;         // 101
  WeightUniDirection8Fn weightUniLumaH8;                       // 102
  WeightUniDirection8Fn weightUniLumaV8;                       // 103
  WeightUniBoth8Fn weightUniLumaHV8;                           // 104
  WeightUniDirection8Fn weightUniChromaH8;                     // 105
  WeightUniDirection8Fn weightUniChromaV8;                     // 106
  WeightUniBoth8Fn weightUniChromaHV8;                         // 107
  WeightBi8Fn weightBi8;                                       // 108
  WeightUni8Fn weightUni8;                                     // 109
  WeightUniFullSample8Fn weightUniFullSample8;                 // 110
};

inline constexpr int kDspKernelSlots = 111;

// The table, filled when the program is built and never written: every
// decoder and thread reads the same entries without a lock. The decoder's
// disable_cpu_extensions setting selects nothing; the portable kernels serve.
const DspKernelTable& dspKernels();

}  // namespace wqkhevc
