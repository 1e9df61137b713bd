// The kernel-table members that motion compensation uses, chosen by sample
// size: 8-bit pictures take the byte kernels (tap magnitudes, no bit depth),
// 9- to 14-bit pictures the 16-bit ones.
#pragma once

#include <cstdint>

#include "hevc/kernels/dsp_kernel_table.h"
#include "hevc/kernels/inter_filters.h"
#include "hevc/kernels/kernel_slots.h"

namespace wqkhevc {

// Forwards each step of motion compensation to a kernel of the shared table, with the byte or the
// 16-bit variant fixed at compile time by the size of Sample. A block reaches its final samples
// directly through copy, toSamples or weightUni, or goes through int16 intermediates. Two
// fractions need toInter horizontally and then interToSamples or interToInter vertically; two
// lists need an intermediate per list, joined by average or weightBi. The one state to set is
// bitDepth, which must hold the plane's depth before the first call with 16-bit samples.
template <typename Sample>
struct McStages {
  // Tested with if constexpr, so the branch not taken is never instantiated and Sample pointers
  // have to fit just the kernels of their own size.
  static constexpr bool kBytes = sizeof(Sample) == 1;
  const DspKernelTable& t = dspKernels();
  // The byte branches never read this. The 16-bit ones derive shifts down to 1 << (14 - bitDepth)
  // from it, so a depth above 14 would give a negative shift count.
  int bitDepth = 8;

  // Largest sample value, used as the clipping bound: 1023 for 10 bits.
  int maxValue() const { return (1 << bitDepth) - 1; }

  void copy(Sample* dst, int ds, const Sample* src, int ss, int w, int h) const {
    if constexpr (kBytes) t.copyBlock8(dst, ds, src, ss, w, h);
    else t.copyBlock16(dst, ds, src, ss, w, h);
  }
  // xOver and yOver are signed overhangs: negative counts columns or rows before 0, positive those
  // at or beyond the picture's limit. A window that overhangs both ends of one direction must be
  // cut in two first, as one number can't describe it.
  void copyPadded(const Sample* src, int ss, Sample* dst, int ds, int w, int h, int xOver, int yOver) const {
    if constexpr (kBytes) t.copyBlockPadded8(src, ss, dst, ds, w, h, xOver, yOver);
    else t.copyBlockPadded16(src, ss, dst, ds, w, h, xOver, yOver);
  }
  // Same overhang rule as copyPadded, but the output is the intermediate form, so a bi-predicted
  // block without fractions needs no separate padded copy.
  void fullToInterPadded(const Sample* src, int ss, int16_t* dst, int ds, int w, int h, int xOver,
                         int yOver) const {
    if constexpr (kBytes) t.fullSampleToInterPadded8(src, ss, dst, ds, w, h, xOver, yOver);
    else t.fullSampleToInterPadded16(src, ss, dst, ds, w, h, bitDepth, xOver, yOver);
  }
  void fullToInter(const Sample* src, int ss, int16_t* dst, int ds, int w, int h) const {
    if constexpr (kBytes) t.fullSampleToInter8(src, ss, dst, ds, w, h);
    else t.fullSampleToInter16(src, ss, dst, ds, w, h, bitDepth);
  }

  // One pass from samples, horizontal or vertical; the source addresses the
  // first tap.
  void toInter(bool luma, bool vertical, int16_t* dst, int ds, const Sample* src, int ss, int w, int h,
               int fraction) const {
    if constexpr (kBytes) {
      if (luma) {
        const auto m = lumaTapMagnitudes(fraction);
        (vertical ? t.interpLumaVToInter8 : t.interpLumaHToInter8)(dst, ds, src, ss, w, h, m.value);
      } else {
        const auto m = chromaTapMagnitudes(fraction);
        (vertical ? t.interpChromaVToInter8 : t.interpChromaHToInter8)(dst, ds, src, ss, w, h, m.value);
      }
    } else {
      // The horizontal luma kernel alone also depends on the bit depth, hence the helper instead
      // of a table member.
      const InterpToInter16Fn fn = luma ? (vertical ? t.interpLumaVToInter16 : lumaHorizontalToInterKernel(t, bitDepth))
                                        : (vertical ? t.interpChromaVToInter16 : t.interpChromaHToInter16);
      // The shift keeps intermediates at 14-bit scale at any depth: the taps sum to 64, a gain of
      // 6 bits, so 10-bit samples reach 16 bits and shifting by 10 - 8 = 2 brings them to 14.
      fn(dst, ds, src, ss, w, h, luma ? kLumaTaps[fraction] : kChromaTaps[fraction], bitDepth - 8);
    }
  }
  // One pass straight to final samples, for a block with a single fraction and default weight. As
  // in toInter, src is the first tap: 3 samples or rows before the block for luma, 1 for chroma.
  void toSamples(bool luma, bool vertical, Sample* dst, int ds, const Sample* src, int ss, int w, int h,
                 int fraction) const {
    if constexpr (kBytes) {
      if (luma) {
        const auto m = lumaTapMagnitudes(fraction);
        (vertical ? t.interpLumaVToSamples8 : t.interpLumaHToSamples8)(dst, ds, src, ss, w, h, m.value);
      } else {
        const auto m = chromaTapMagnitudes(fraction);
        (vertical ? t.interpChromaVToSamples8 : t.interpChromaHToSamples8)(dst, ds, src, ss, w, h, m.value);
      }
    } else {
      const InterpToSamples16Fn fn =
          luma ? (vertical ? t.interpLumaVToSamples16 : lumaHorizontalToSamplesKernel(t, bitDepth))
               : (vertical ? t.interpChromaVToSamples16 : t.interpChromaHToSamples16);
      fn(dst, ds, src, ss, w, h, luma ? kLumaTaps[fraction] : kChromaTaps[fraction], maxValue());
    }
  }
  // Second, vertical pass. Input and output are both int16, so sample size and depth play no part.
  // src is the first tap's row, so the horizontal pass must have produced h + 7 rows for luma or h
  // + 3 for chroma.
  void interToInter(bool luma, int16_t* dst, int ds, const int16_t* src, int ss, int w, int h, int fraction) const {
    if (luma) t.interpLumaVInterToInter(dst, ds, src, ss, w, h, kLumaTaps[fraction]);
    else t.interpChromaVInterToInter(dst, ds, src, ss, w, h, kChromaTaps[fraction]);
  }
  void interToSamples(bool luma, Sample* dst, int ds, const int16_t* src, int ss, int w, int h, int fraction) const {
    const int16_t* taps = luma ? kLumaTaps[fraction] : kChromaTaps[fraction];
    // The shift 20 - bitDepth removes the 6 bits of filter gain and the 14 - bitDepth bits of
    // extra precision together: 10 for 10-bit samples.
    if constexpr (kBytes) {
      (luma ? t.interpLumaVInterToSamples8 : t.interpChromaVInterToSamples8)(dst, ds, src, ss, w, h, taps);
    } else {
      (luma ? t.interpLumaVInterToSamples16 : t.interpChromaVInterToSamples16)(dst, ds, src, ss, w, h, taps,
                                                                              maxValue(), 20 - bitDepth);
    }
  }

  // No stride is passed for p0 and p1, so both must be packed at the block width.
  void average(Sample* dst, int ds, const int16_t* p0, const int16_t* p1, int w, int h) const {
    // The addend is half of the final divisor for rounding plus 16384, which is 8192 for each of
    // the two intermediates. For 10 bits that is 16 + 16384 with a shift of 5.
    if constexpr (kBytes) t.averageBi8(dst, ds, p0, p1, w, h);
    else t.averageBi16(dst, ds, p0, p1, w, h, maxValue(), (1 << (14 - bitDepth)) + 16384, 15 - bitDepth);
  }
  // Weights on the scale where 128 is 1, hence denominator 7 and 7 + 1.
  void weightBi(const int16_t* p0, const int16_t* p1, int ps, Sample* dst, int ds, int w, int h, int w0, int w1,
                int offsetSum) const {
    if constexpr (kBytes) t.weightBi8(p0, p1, ps, dst, ds, w, h, w0, w1, offsetSum, 8);
    else t.weightBi16(p0, p1, ps, dst, ds, w, h, w0, w1, offsetSum, 8, bitDepth);
  }
  // Filter and weight one block in one call; the source is at the block.
  void weightUni(bool luma, const Sample* src, int ss, Sample* dst, int ds, int w, int h, int xFrac, int yFrac,
                 int weight, int offset) const {
    // Kernels are picked by which fractions are nonzero and get the fraction numbers, not taps. As
    // src is the block itself, the filter reach around it must be readable in each filtered
    // direction.
    if constexpr (kBytes) {
      if (xFrac == 0 && yFrac == 0) t.weightUniFullSample8(src, ss, dst, ds, w, h, weight, offset, 7);
      else if (yFrac == 0)
        (luma ? t.weightUniLumaH8 : t.weightUniChromaH8)(src, ss, dst, ds, w, h, xFrac, weight, offset, 7);
      else if (xFrac == 0)
        (luma ? t.weightUniLumaV8 : t.weightUniChromaV8)(src, ss, dst, ds, w, h, yFrac, weight, offset, 7);
      else
        (luma ? t.weightUniLumaHV8 : t.weightUniChromaHV8)(src, ss, dst, ds, w, h, xFrac, yFrac, weight, offset, 7);
    } else {
      // bitDepth comes last for the full-sample kernel but before weight for the filtered ones;
      // all of these are plain ints, so a swapped pair would go unnoticed.
      if (xFrac == 0 && yFrac == 0) t.weightUniFullSample16(src, ss, dst, ds, w, h, weight, offset, 7, bitDepth);
      else if (yFrac == 0)
        (luma ? t.weightUniLumaH16 : t.weightUniChromaH16)(src, ss, dst, ds, w, h, xFrac, bitDepth, weight, offset,
                                                           7);
      else if (xFrac == 0)
        (luma ? t.weightUniLumaV16 : t.weightUniChromaV16)(src, ss, dst, ds, w, h, yFrac, bitDepth, weight, offset,
                                                           7);
      else
        (luma ? t.weightUniLumaHV16 : t.weightUniChromaHV16)(src, ss, dst, ds, w, h, xFrac, yFrac, bitDepth, weight,
                                                             offset, 7);
    }
  }
};

}  // namespace wqkhevc
