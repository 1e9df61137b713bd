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

// Slots whose kernels (loop filters, inter prediction) are not written yet;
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
  PendingKernel saoEdgeHorizontal16 = {};                      // 30
  PendingKernel saoEdgeVertical16 = {};                        // 31
  PendingKernel saoEdge135_16 = {};                            // 32
  PendingKernel saoEdge45_16 = {};                             // 33
  PendingKernel saoBand16 = {};                                // 34
  PendingKernel deblockLumaVertical4_16 = {};                  // 35
  PendingKernel deblockLumaHorizontal4_16 = {};                // 36
  PendingKernel deblockLumaVertical16_16 = {};                 // 37
  PendingKernel deblockLumaHorizontal16_16 = {};               // 38
  PendingKernel deblockChromaVertical16 = {};                  // 39
  PendingKernel deblockChromaHorizontal16 = {};                // 40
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
  PendingKernel saoEdgeHorizontal8 = {};                       // 78
  PendingKernel saoEdgeVertical8 = {};                         // 79
  PendingKernel saoEdge135_8 = {};                             // 80
  PendingKernel saoEdge45_8 = {};                              // 81
  PendingKernel saoBand8 = {};                                 // 82
  PendingKernel deblockLumaVertical4_8 = {};                   // 83
  PendingKernel deblockLumaHorizontal4_8 = {};                 // 84
  PendingKernel deblockLumaVertical16_8 = {};                  // 85
  PendingKernel deblockLumaHorizontal16_8 = {};                // 86
  PendingKernel deblockChromaVertical8 = {};                   // 87
  PendingKernel deblockChromaHorizontal8 = {};                 // 88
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
