// Slot numbers of the kernel table and the rules by which callers choose the
// slots that depend on block size, transform type, dequantisation variant or
// bit depth.
#pragma once

#include <algorithm>
#include <cstddef>

#include "hevc/kernels/dsp_kernel_table.h"

namespace wqkhevc {

namespace slot {
// Numbers the function pointers of DspKernelTable by their position in the record, counted in
// pointers, and picks one of them from block or picture properties. The constexpr functions turn
// those properties into a slot number; the inline selectors subtract the family's first slot from
// it and use the remainder as an index into the table's array for that family. The static_asserts
// at the end tie the numbers to the record's layout, so a change that shifts a checked field stops
// the build. Block sizes come as log2Size from 2 to 5, and nothing here checks that range.
inline constexpr int kCopyCoefficients = 0;
inline constexpr int kTransformSkip4x4 = 1;
inline constexpr int kDequantFlat = 2;
inline constexpr int kDequantScaled = 3;
inline constexpr int kDequantScaledLeft = 4;
inline constexpr int kInverseDst4x4 = 5;
inline constexpr int kInverseDct4x4 = 6;
// Ends the DCT run: slots 6 to 9 hold sizes 4, 8, 16 and 32, in step with log2Size.
inline constexpr int kInverseDct32x32 = 9;
// Slots 10 to 14 hold the one-dimensional passes, the DST first and then the DCTs by size, which
// is the order inverseDst4x4 and inverseDct rely on when they index transformPass.
inline constexpr int kInverseDstPass4 = 10;
inline constexpr int kFilterIntraRefs = 15;
inline constexpr int kFillIntraRefs = 16;
inline constexpr int kCopyBlock16 = 19;
inline constexpr int kPredictPlanar16 = 20;
inline constexpr int kPredictAngular16 = 21;
inline constexpr int kPredictDc16 = 22;
inline constexpr int kGatherIntraRefs16 = 23;
inline constexpr int kGatherIntraRefsMasked16 = 24;
inline constexpr int kAddResidual16 = 26;
inline constexpr int kSaoEdgeHorizontal16 = 30;
inline constexpr int kSaoBand16 = 34;
inline constexpr int kDeblockLumaVertical16 = 35;
inline constexpr int kDeblockChromaHorizontal16 = 40;
inline constexpr int kInterpLumaHToSamples16 = 43;
inline constexpr int kInterpLumaHToInter16 = 46;
// The 8-bit slots named from here on lie 48 above their 16-bit counterparts, for example 74
// against 26 for the residual addition. That distance does not hold for the whole table:
// fullSampleToInterPadded sits at 57 and 101.
inline constexpr int kCopyBlock8 = 67;
inline constexpr int kPredictPlanar8 = 68;
inline constexpr int kPredictAngular8 = 69;
inline constexpr int kPredictDc8 = 70;
inline constexpr int kGatherIntraRefs8 = 71;
inline constexpr int kGatherIntraRefsMasked8 = 72;
inline constexpr int kAddResidual8 = 74;
inline constexpr int kSaoEdgeHorizontal8 = 78;
inline constexpr int kSaoBand8 = 82;
inline constexpr int kDeblockLumaVertical8 = 83;
inline constexpr int kDeblockChromaHorizontal8 = 88;
}  // namespace slot

// The intra mode a caller passes for a block that is not a luma intra block
// (inter blocks and every chroma block): such 4x4 blocks take the DCT.
inline constexpr int kNotIntraLuma = 0xFFFF;

// A 32x32 block of 16-bit samples gives 26 + 5 - 2 = 29, the last slot of its family; one size
// more would land on kSaoEdgeHorizontal16.
constexpr int addResidualSlot(int log2Size, bool eightBitSamples) {
  return (eightBitSamples ? slot::kAddResidual8 : slot::kAddResidual16) + log2Size - 2;
}

// At 4x4 every mode except kNotIntraLuma selects the DST; above that size the mode has no effect.
// For log2Size 3 the result is 5 + 3 - 1 = 7, the 8x8 DCT.
constexpr int inverseTransformSlot(int log2Size, int intraLumaMode) {
  if (log2Size == 2) return intraLumaMode == kNotIntraLuma ? slot::kInverseDct4x4 : slot::kInverseDst4x4;
  return slot::kInverseDst4x4 + log2Size - 1;
}

// qP includes the component's bit-depth offset. With a scaling list the
// product is shifted right while qP / 6 stays below the standard's bdShift,
// and left from there on.
constexpr int dequantiseSlot(bool scalingList, int qP, int bitDepth, int log2Size) {
  if (!scalingList) return slot::kDequantFlat;
  // Equality goes to the left variant, so the right one is chosen only when at least one bit of
  // right shift remains. For an 8-bit 4x4 block the limit is 8 + 2 - 5 = 5: qP 29 gives 4 and
  // shifts right, qP 30 gives 5 and takes the left variant.
  return qP / 6 < bitDepth + log2Size - 5 ? slot::kDequantScaled : slot::kDequantScaledLeft;
}

// The 16-bit horizontal luma filters come in three bit-depth classes: 8 and 9,
// 10 and 11, 12 to 14. Bit depth 14 would step past the family without the
// bound.
constexpr int lumaHorizontalToSamplesSlot(int bitDepthY) {
  // Bit depth 10 gives 43 + 1 = 44. For 14 the halved difference is 3, and slot 46 already belongs
  // to the first to-inter filter.
  return slot::kInterpLumaHToSamples16 + std::min((bitDepthY - 8) >> 1, 2);
}
constexpr int lumaHorizontalToInterSlot(int bitDepthY) {
  return slot::kInterpLumaHToInter16 + std::min((bitDepthY - 8) >> 1, 2);
}

// Index 0 is the DST and 1 to 4 are the DCTs by size, so a 16x16 block gets slot 8 and index 3.
inline InverseTransformFn inverseTransformKernel(const DspKernelTable& table, int log2Size, int intraLumaMode) {
  return table.inverseTransform[inverseTransformSlot(log2Size, intraLumaMode) - slot::kInverseDst4x4];
}
// The choice also fixes which shift arguments the kernel expects, so the caller has to derive them
// from the same qP, bit depth and size it passes here.
inline DequantiseFn dequantiseKernel(const DspKernelTable& table, bool scalingList, int qP, int bitDepth,
                                     int log2Size) {
  return table.dequantise[dequantiseSlot(scalingList, qP, bitDepth, log2Size) - slot::kDequantFlat];
}
inline AddResidual16Fn addResidual16Kernel(const DspKernelTable& table, int log2Size) {
  return table.addResidual16[addResidualSlot(log2Size, false) - slot::kAddResidual16];
}
inline AddResidual8Fn addResidual8Kernel(const DspKernelTable& table, int log2Size) {
  return table.addResidual8[addResidualSlot(log2Size, true) - slot::kAddResidual8];
}
inline InterpToSamples16Fn lumaHorizontalToSamplesKernel(const DspKernelTable& table, int bitDepthY) {
  return table.interpLumaHToSamples16[lumaHorizontalToSamplesSlot(bitDepthY) - slot::kInterpLumaHToSamples16];
}
inline InterpToInter16Fn lumaHorizontalToInterKernel(const DspKernelTable& table, int bitDepthY) {
  return table.interpLumaHToInter16[lumaHorizontalToInterSlot(bitDepthY) - slot::kInterpLumaHToInter16];
}

// The record's fields sit at their slot numbers.
#define WQK_SLOT_AT(field, number) \
  static_assert(offsetof(DspKernelTable, field) == (number) * sizeof(void (*)()), #field " is not at its slot")
// An array is checked at its first element only; its length follows from the next checked field.
// The dequantisers start at 2 and the inverse transforms at 5, which leaves room for exactly three
// pointers.
WQK_SLOT_AT(copyCoefficients, slot::kCopyCoefficients);
WQK_SLOT_AT(transformSkip4x4, slot::kTransformSkip4x4);
WQK_SLOT_AT(dequantise, slot::kDequantFlat);
WQK_SLOT_AT(inverseTransform, slot::kInverseDst4x4);
WQK_SLOT_AT(transformPass, slot::kInverseDstPass4);
WQK_SLOT_AT(filterIntraRefs, slot::kFilterIntraRefs);
WQK_SLOT_AT(fillIntraRefs, slot::kFillIntraRefs);
WQK_SLOT_AT(copyBlock16, slot::kCopyBlock16);
WQK_SLOT_AT(predictPlanar16, slot::kPredictPlanar16);
WQK_SLOT_AT(predictAngular16, slot::kPredictAngular16);
WQK_SLOT_AT(predictDc16, slot::kPredictDc16);
WQK_SLOT_AT(gatherIntraRefs16, slot::kGatherIntraRefs16);
WQK_SLOT_AT(gatherIntraRefsMasked16, slot::kGatherIntraRefsMasked16);
WQK_SLOT_AT(addResidual16, slot::kAddResidual16);
WQK_SLOT_AT(saoEdgeHorizontal16, slot::kSaoEdgeHorizontal16);
WQK_SLOT_AT(saoBand16, slot::kSaoBand16);
WQK_SLOT_AT(deblockLumaVertical4_16, slot::kDeblockLumaVertical16);
WQK_SLOT_AT(deblockChromaHorizontal16, slot::kDeblockChromaHorizontal16);
WQK_SLOT_AT(interpLumaHToSamples16, slot::kInterpLumaHToSamples16);
WQK_SLOT_AT(interpLumaHToInter16, slot::kInterpLumaHToInter16);
// Fields without a named slot are checked against plain numbers; these pin the stretches between
// the named families.
WQK_SLOT_AT(interpLumaVInterToInter, 17);
WQK_SLOT_AT(copyBlockPadded16, 25);
WQK_SLOT_AT(averageBi16, 41);
WQK_SLOT_AT(fullSampleToInterPadded16, 57);
WQK_SLOT_AT(weightUniFullSample16, 66);
WQK_SLOT_AT(copyBlockPadded8, 73);
WQK_SLOT_AT(averageBi8, 89);
WQK_SLOT_AT(fullSampleToInterPadded8, 101);
WQK_SLOT_AT(weightUniFullSample8, 110);
WQK_SLOT_AT(copyBlock8, slot::kCopyBlock8);
WQK_SLOT_AT(predictPlanar8, slot::kPredictPlanar8);
WQK_SLOT_AT(predictAngular8, slot::kPredictAngular8);
WQK_SLOT_AT(predictDc8, slot::kPredictDc8);
WQK_SLOT_AT(gatherIntraRefs8, slot::kGatherIntraRefs8);
WQK_SLOT_AT(gatherIntraRefsMasked8, slot::kGatherIntraRefsMasked8);
WQK_SLOT_AT(addResidual8, slot::kAddResidual8);
WQK_SLOT_AT(saoEdgeHorizontal8, slot::kSaoEdgeHorizontal8);
WQK_SLOT_AT(saoBand8, slot::kSaoBand8);
WQK_SLOT_AT(deblockLumaVertical4_8, slot::kDeblockLumaVertical8);
WQK_SLOT_AT(deblockChromaHorizontal8, slot::kDeblockChromaHorizontal8);
#undef WQK_SLOT_AT
// Catches pointers added or removed behind the last checked field, which no offset check would
// notice.
static_assert(sizeof(DspKernelTable) == kDspKernelSlots * sizeof(void (*)()));

}  // namespace wqkhevc
