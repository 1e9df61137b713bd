// The kernel table's layout and the rules by which callers pick the slots
// that depend on size, transform type, dequantisation and bit depth.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "hevc/kernels/dsp_kernel_table.h"
#include "hevc/kernels/kernel_slots.h"

namespace wqkhevc {
namespace {

// A null entry would compile and go unnoticed until a caller picked that slot, so each one is
// compared with null here; no kernel is called.
TEST(KernelTable, EverySlotIsFilled) {
  // Read the record as the slot array the callers index.
  void (*slots[kDspKernelSlots])();
  // Stops the build when the record and kDspKernelSlots disagree in size, since the copy below
  // would then read past the record or miss its tail.
  static_assert(sizeof(slots) == sizeof(DspKernelTable));
  std::memcpy(slots, &dspKernels(), sizeof(slots));
  for (int s = 0; s < kDspKernelSlots; ++s) EXPECT_NE(slots[s], nullptr) << "slot " << s;
}

// Pins the absolute slot numbers. Sizes are given as log2, so the 16-bit add kernels run from 26
// for 4x4 (2) to 26 + 3 = 29 for 32x32 (5).
TEST(KernelSlots, ComputedSlotsFollowSizeModeAndBitDepth) {
  struct Case {
    const char* what;
    int slot;
    int expected;
  };
  // In the scaled rows per is qP / 6 and bdShift is bitDepth + log2Size - 5: qP 63 gives per 10,
  // and 10 bits at 32x32 give bdShift 10, so the left-shifting slot 4 is due.
  const Case cases[] = {
      {"add 4x4 16-bit", addResidualSlot(2, false), 26},
      {"add 32x32 16-bit", addResidualSlot(5, false), 29},
      {"add 4x4 8-bit", addResidualSlot(2, true), 74},
      {"add 16x16 8-bit", addResidualSlot(4, true), 76},
      {"4x4 intra luma planar", inverseTransformSlot(2, 0), 5},
      {"4x4 intra luma mode 34", inverseTransformSlot(2, 34), 5},
      {"4x4 chroma or inter", inverseTransformSlot(2, kNotIntraLuma), 6},
      {"8x8 intra luma", inverseTransformSlot(3, 26), 7},
      {"16x16", inverseTransformSlot(4, kNotIntraLuma), 8},
      {"32x32", inverseTransformSlot(5, 1), 9},
      {"flat", dequantiseSlot(false, 80, 14, 5), 2},
      // bdShift at 8 bits and 4x4 is 5: per 4 shifts right, per 5 left.
      {"scaled, per below bdShift", dequantiseSlot(true, 29, 8, 2), 3},
      {"scaled, per at bdShift", dequantiseSlot(true, 30, 8, 2), 4},
      {"scaled, 10-bit 32x32 top qP", dequantiseSlot(true, 63, 10, 5), 4},
      {"luma H to samples, 8 bits", lumaHorizontalToSamplesSlot(8), 43},
      {"luma H to samples, 9 bits", lumaHorizontalToSamplesSlot(9), 43},
      {"luma H to samples, 10 bits", lumaHorizontalToSamplesSlot(10), 44},
      {"luma H to samples, 11 bits", lumaHorizontalToSamplesSlot(11), 44},
      {"luma H to samples, 12 bits", lumaHorizontalToSamplesSlot(12), 45},
      {"luma H to samples, 14 bits", lumaHorizontalToSamplesSlot(14), 45},
      {"luma H to intermediate, 9 bits", lumaHorizontalToInterSlot(9), 46},
      {"luma H to intermediate, 11 bits", lumaHorizontalToInterSlot(11), 47},
      {"luma H to intermediate, 13 bits", lumaHorizontalToInterSlot(13), 48},
      {"luma H to intermediate, 14 bits", lumaHorizontalToInterSlot(14), 48},
  };
  for (const Case& c : cases) EXPECT_EQ(c.slot, c.expected) << c.what;
}

// Array indices here count from each group's first slot: dequantise[2] is slot 4 because that
// group starts at slot 2.
TEST(KernelSlots, TypedLookupsReturnTheEntryAtTheComputedSlot) {
  const DspKernelTable& t = dspKernels();
  EXPECT_EQ(inverseTransformKernel(t, 2, 10), t.inverseTransform[0]);
  EXPECT_EQ(inverseTransformKernel(t, 2, kNotIntraLuma), t.inverseTransform[1]);
  EXPECT_EQ(inverseTransformKernel(t, 5, kNotIntraLuma), t.inverseTransform[4]);
  EXPECT_EQ(dequantiseKernel(t, true, 30, 8, 2), t.dequantise[2]);
  EXPECT_EQ(addResidual16Kernel(t, 3), t.addResidual16[1]);
  EXPECT_EQ(addResidual8Kernel(t, 5), t.addResidual8[3]);
  // Bit depth 14 shares the class of 12 and 13 instead of stepping past it.
  EXPECT_EQ(lumaHorizontalToSamplesKernel(t, 14), t.interpLumaHToSamples16[2]);
  EXPECT_EQ(lumaHorizontalToInterKernel(t, 14), t.interpLumaHToInter16[2]);
  EXPECT_EQ(lumaHorizontalToInterKernel(t, 9), t.interpLumaHToInter16[0]);
}

TEST(CopyKernels, CopyRowsWithTheirStridesAndNothingForEmptyBlocks) {
  const DspKernelTable& t = dspKernels();
  std::vector<int16_t> src(9 * 6);
  // The 54 values run from -30000 to 24113, so both signs occur and none overflows. Neither they
  // nor their low bytes equal the fill value 1, so a sample left uncopied always shows.
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<int16_t>(i * 1021 - 30000);
  struct Case {
    int width;
    int height;
  };
  // Width 9 fills a whole source row; the zero and negative sizes must write nothing.
  for (const Case& c : {Case{5, 4}, Case{9, 6}, Case{0, 4}, Case{5, 0}, Case{-1, 3}}) {
    // The destination stride 11 differs from the source's 9, so mixing up the two strides
    // misplaces every row after the first.
    std::vector<int16_t> coefficients(11 * 6, 1);
    std::vector<uint16_t> samples(11 * 6, 1);
    std::vector<uint8_t> bytes(11 * 6, 1);
    // Narrowing keeps the low byte of each value.
    std::vector<uint8_t> byteSrc(src.begin(), src.end());
    t.copyCoefficients(coefficients.data(), 11, src.data(), 9, c.width, c.height);
    t.copyBlock16(samples.data(), 11, reinterpret_cast<const uint16_t*>(src.data()), 9, c.width, c.height);
    t.copyBlock8(bytes.data(), 11, byteSrc.data(), 9, c.width, c.height);
    // Scans the whole destination, not just the block, to catch writes past its right or bottom
    // edge.
    for (int y = 0; y < 6; ++y) {
      for (int x = 0; x < 11; ++x) {
        // For width 0 or -1 this is false everywhere, so the entire buffer must still hold 1.
        const bool inside = x < c.width && y < c.height;
        const int16_t want = inside ? src[y * 9 + x] : int16_t{1};
        ASSERT_EQ(coefficients[y * 11 + x], want) << x << "," << y;
        // Slots 0 and 19 hold the same 16-bit copy.
        ASSERT_EQ(static_cast<int16_t>(samples[y * 11 + x]), want) << x << "," << y;
        ASSERT_EQ(bytes[y * 11 + x], inside ? byteSrc[y * 9 + x] : 1) << x << "," << y;
      }
    }
  }
}

}  // namespace
}  // namespace wqkhevc
