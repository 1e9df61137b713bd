// Turning intermediate predictions into samples: the default average of two
// predictions, explicit weighting of one or two, and the composite kernels
// that filter and weight a uni-predicted block in one call. Weights come on
// the scale where 1 << log2Denominator is 1 (the callers pass 7), offsets
// already at the sample bit depth. Products are formed in 64 bits: explicit
// weights and offsets come straight from the stream.
#include <cstddef>
#include <cstdint>

#include "hevc/kernels/inter_filters.h"
#include "hevc/kernels/inter_kernels.h"
#include "hevc/kernels/sample_math.h"

namespace wqkhevc::kernels {
namespace {

// The largest block the composite kernels take: 64 x 64 luma; a chroma block
// of a 4:2:2 picture is at most 32 x 64.
constexpr int kMaxBlock = 64;

// The comparison is done in 64 bits before narrowing. Casting first could wrap a large product
// into the valid range and hide the overflow.
inline int clip64(int64_t value, int maxValue) {
  return static_cast<int>(value < 0 ? 0 : value > maxValue ? maxValue : value);
}

// Floor division by 1 << shift, also for negative values.
inline int64_t shiftDown(int64_t value, int shift) { return value >> shift; }

// Restores the 14-bit value, weights it, rounds it down to the sample depth and adds the offset.
// For 8 bits, log2Denominator 7, weight 192 (1.5) and offset 10, a sample of 100 is p = 6400:
// (1228800 + 4096) >> 13 = 150, plus 10 gives 160.
template <typename Sample>
void weightUniBlock(const int16_t* src, int srcStride, Sample* dst, int dstStride, int width, int height, int weight,
                    int offset, int log2Denominator, int bitDepth) {
  const int maxValue = (1 << bitDepth) - 1;
  // With weight 1 and no offset the denominator cancels out, so the short path gives the same
  // result as the general formula without the multiplication.
  const bool identity = weight == (1 << log2Denominator) && offset == 0;
  // One shift removes both the weight's denominator and the extra precision of the 14-bit value.
  const int log2Wd = log2Denominator + 14 - bitDepth;
  for (int y = 0; y < height; ++y) {
    const int16_t* in = src + static_cast<ptrdiff_t>(y) * srcStride;
    Sample* out = dst + static_cast<ptrdiff_t>(y) * dstStride;
    for (int x = 0; x < width; ++x) {
      // Adding the offset back comes before weighting; otherwise the offset would be scaled by the
      // weight too.
      const int64_t p = in[x] + kInterOffset;
      int64_t value;
      if (identity) {
        const int shift = 14 - bitDepth;
        // At 14 bits there is nothing to round, and 1 << (shift - 1) would shift by a negative
        // count.
        value = shift == 0 ? p : shiftDown(p + (1 << (shift - 1)), shift);
      } else if (log2Wd < 1) {
        // Nothing is left to shift out here, so the rounding term, which would need a negative
        // shift count, is dropped.
        value = weight * p + offset;
      } else {
        // The offset is already at sample depth, so it is added after the shift.
        value = shiftDown(weight * p + (int64_t{1} << (log2Wd - 1)), log2Wd) + offset;
      }
      out[x] = static_cast<Sample>(clip64(value, maxValue));
    }
  }
}

// Weights both predictions in one sum and rounds once. With 8 bits, weights of 128 and
// log2DenominatorPlus1 of 8, samples 100 and 102 give 128 x 6400 + 128 x 6528 = 1654784; adding
// 8192 and shifting by 14 gives 101.
template <typename Sample>
void weightBiBlock(const int16_t* pred0, const int16_t* pred1, int predStride, Sample* dst, int dstStride, int width,
                   int height, int weight0, int weight1, int offsetSum, int log2DenominatorPlus1, int bitDepth) {
  const int maxValue = (1 << bitDepth) - 1;
  const int shift = log2DenominatorPlus1 + 14 - bitDepth;
  // The offsets are folded into the rounding term in units of half an output step, because the
  // shift also halves the sum: an offsetSum of 6 raises the result by 3. It is a multiplication
  // and not a shift because offsetSum can be negative. `shift` must be at least 1.
  const int64_t rounding = static_cast<int64_t>(offsetSum + 1) * (int64_t{1} << (shift - 1));
  for (int y = 0; y < height; ++y) {
    const int16_t* a = pred0 + static_cast<ptrdiff_t>(y) * predStride;
    const int16_t* b = pred1 + static_cast<ptrdiff_t>(y) * predStride;
    Sample* out = dst + static_cast<ptrdiff_t>(y) * dstStride;
    for (int x = 0; x < width; ++x) {
      const int64_t sum = int64_t{weight0} * (a[x] + kInterOffset) + int64_t{weight1} * (b[x] + kInterOffset);
      out[x] = static_cast<Sample>(clip64(shiftDown(sum + rounding, shift), maxValue));
    }
  }
}

// Weighting a sample at an integer position equals weighting its 14-bit
// value, with the shifts folded.
template <typename Sample>
void weightFullSampleBlock(const Sample* src, int srcStride, Sample* dst, int dstStride, int width, int height,
                           int weight, int offset, int log2Denominator, int bitDepth) {
  const int maxValue = (1 << bitDepth) - 1;
  const bool identity = weight == (1 << log2Denominator) && offset == 0;
  for (int y = 0; y < height; ++y) {
    const Sample* in = src + static_cast<ptrdiff_t>(y) * srcStride;
    Sample* out = dst + static_cast<ptrdiff_t>(y) * dstStride;
    for (int x = 0; x < width; ++x) {
      // Weight 1 without offset returns the input, so the sample is copied without a clip.
      if (identity) {
        out[x] = in[x];
        continue;
      }
      const int64_t product = int64_t{weight} * in[x];
      // Below 1 there is no fraction to round. Otherwise, with log2Denominator 7, weight 96 and
      // offset -4, a sample of 101 gives (9696 + 64) >> 7 = 76, then 72.
      const int64_t value = log2Denominator < 1
                                ? product + offset
                                : shiftDown(product + (int64_t{1} << (log2Denominator - 1)), log2Denominator) + offset;
      out[x] = static_cast<Sample>(clip64(value, maxValue));
    }
  }
}

// Guards the fixed-size stack buffers of the composite kernels, and turns away empty or negative
// sizes as well.
inline bool fitsComposite(int width, int height) {
  return width > 0 && height > 0 && width <= kMaxBlock && height <= kMaxBlock;
}

// The mask keeps the index inside the table for any fraction: 4 luma rows in quarter-sample steps,
// 8 chroma rows in eighths.
template <int Taps>
const int16_t* tapsOf(int fraction) {
  if constexpr (Taps == 8) {
    return kLumaTaps[fraction & 3];
  } else {
    return kChromaTaps[fraction & 7];
  }
}

// The first pass of a composite kernel into an intermediate block: the
// source steps back to the first tap itself.
template <int Taps, bool Vertical>
void firstPass(const uint16_t* src, int srcStride, int16_t* dst, int width, int rows, int fraction, int bitDepth) {
  // 3 samples or rows for 8 taps, 1 for 4 taps, because filterBlock expects the source under the
  // first tap.
  const ptrdiff_t back = (Taps / 2 - 1) * (Vertical ? static_cast<ptrdiff_t>(srcStride) : 1);
  // The output stride is `width`, so the rows are packed and the next stage must use the same
  // stride.
  interpToInter16<Taps, Vertical>(dst, width, src - back, srcStride, width, rows, tapsOf<Taps>(fraction),
                                  bitDepth - 8);
}
// Overload for 8-bit samples. The last parameter is unused and keeps the call the same for both
// sample types, so the templates below need no case of their own.
template <int Taps, bool Vertical>
void firstPass(const uint8_t* src, int srcStride, int16_t* dst, int width, int rows, int fraction, int) {
  const ptrdiff_t back = (Taps / 2 - 1) * (Vertical ? static_cast<ptrdiff_t>(srcStride) : 1);
  if constexpr (Taps == 8) {
    const TapMagnitudes<8> m = lumaTapMagnitudes(fraction & 3);
    interpToInter8<8, Vertical>(dst, width, src - back, srcStride, width, rows, m.value);
  } else {
    const TapMagnitudes<4> m = chromaTapMagnitudes(fraction & 7);
    interpToInter8<4, Vertical>(dst, width, src - back, srcStride, width, rows, m.value);
  }
}

// Filter in one direction into a packed stack block, then weight it into dst.
template <int Taps, bool Vertical, typename Sample>
void weightDirection(const Sample* src, int srcStride, Sample* dst, int dstStride, int width, int height,
                     int fraction, int bitDepth, int weight, int offset, int log2Denominator) {
  // Returns before anything is written, since a larger block would run past the end of `inter`.
  if (!fitsComposite(width, height)) return;
  int16_t inter[kMaxBlock * kMaxBlock];
  firstPass<Taps, Vertical>(src, srcStride, inter, width, height, fraction, bitDepth);
  weightUniBlock(inter, width, dst, dstStride, width, height, weight, offset, log2Denominator, bitDepth);
}

// Horizontal pass, vertical pass, then weighting. The horizontal pass also covers the rows above
// and below the block that the vertical taps need.
template <int Taps, typename Sample>
void weightBoth(const Sample* src, int srcStride, Sample* dst, int dstStride, int width, int height, int xFraction,
                int yFraction, int bitDepth, int weight, int offset, int log2Denominator) {
  if (!fitsComposite(width, height)) return;
  constexpr int reach = Taps / 2 - 1;
  // For 8 taps this is 64 x 71 values: the block's rows plus 3 above and 4 below.
  int16_t rows[kMaxBlock * (kMaxBlock + Taps - 1)];
  int16_t inter[kMaxBlock * kMaxBlock];
  // Only the vertical step back is made here; firstPass makes the horizontal one itself. Doing
  // either twice would shift the prediction.
  firstPass<Taps, false>(src - static_cast<ptrdiff_t>(reach) * srcStride, srcStride, rows, width,
                         height + Taps - 1, xFraction, bitDepth);
  // Row 0 of `rows` lies `reach` rows above the block, which is where the vertical filter wants
  // its first tap, so no further step back is needed.
  interToInter<Taps>(inter, width, rows, width, width, height, tapsOf<Taps>(yFraction));
  weightUniBlock(inter, width, dst, dstStride, width, height, weight, offset, log2Denominator, bitDepth);
}

}  // namespace

// Default average of two packed blocks. `addend` must restore both offsets and add the rounding
// half: for 10 bits, shift 5 and an addend of 2 x 8192 + 16.
void averageBi16(uint16_t* dst, int dstStride, const int16_t* pred0, const int16_t* pred1, int width, int height,
                 int maxValue, int addend, int shift) {
  for (int y = 0; y < height; ++y) {
    const int16_t* a = pred0 + static_cast<ptrdiff_t>(y) * width;
    const int16_t* b = pred1 + static_cast<ptrdiff_t>(y) * width;
    uint16_t* out = dst + static_cast<ptrdiff_t>(y) * dstStride;
    for (int x = 0; x < width; ++x) out[x] = static_cast<uint16_t>(clipSample((a[x] + b[x] + addend) >> shift, maxValue));
  }
}

void averageBi8(uint8_t* dst, int dstStride, const int16_t* pred0, const int16_t* pred1, int width, int height) {
  // Samples 100 and 101 are stored as -1792 and -1728; (-3520 + 16448) >> 7 = 101, so a half
  // rounds up.
  constexpr int addend = 2 * kInterOffset + (1 << 6);
  for (int y = 0; y < height; ++y) {
    const int16_t* a = pred0 + static_cast<ptrdiff_t>(y) * width;
    const int16_t* b = pred1 + static_cast<ptrdiff_t>(y) * width;
    uint8_t* out = dst + static_cast<ptrdiff_t>(y) * dstStride;
    for (int x = 0; x < width; ++x) out[x] = static_cast<uint8_t>(clipSample((a[x] + b[x] + addend) >> 7, 255));
  }
}

// The public entry points from here on only pick the sample type and, for 8 bits, fix the depth;
// the arithmetic is in the templates above.
void weightBi16(const int16_t* pred0, const int16_t* pred1, int predStride, uint16_t* dst, int dstStride, int width,
                int height, int weight0, int weight1, int offsetSum, int log2DenominatorPlus1, int bitDepth) {
  weightBiBlock(pred0, pred1, predStride, dst, dstStride, width, height, weight0, weight1, offsetSum,
                log2DenominatorPlus1, bitDepth);
}

void weightBi8(const int16_t* pred0, const int16_t* pred1, int predStride, uint8_t* dst, int dstStride, int width,
               int height, int weight0, int weight1, int offsetSum, int log2DenominatorPlus1) {
  weightBiBlock(pred0, pred1, predStride, dst, dstStride, width, height, weight0, weight1, offsetSum,
                log2DenominatorPlus1, 8);
}

void weightUni16(const int16_t* src, int srcStride, uint16_t* dst, int dstStride, int width, int height, int weight,
                 int offset, int log2Denominator, int bitDepth) {
  weightUniBlock(src, srcStride, dst, dstStride, width, height, weight, offset, log2Denominator, bitDepth);
}

void weightUni8(const int16_t* src, int srcStride, uint8_t* dst, int dstStride, int width, int height, int weight,
                int offset, int log2Denominator) {
  weightUniBlock(src, srcStride, dst, dstStride, width, height, weight, offset, log2Denominator, 8);
}

// Skips the intermediate format, as an integer position needs no filter.
void weightUniFullSample16(const uint16_t* src, int srcStride, uint16_t* dst, int dstStride, int width, int height,
                           int weight, int offset, int log2Denominator, int bitDepth) {
  weightFullSampleBlock(src, srcStride, dst, dstStride, width, height, weight, offset, log2Denominator, bitDepth);
}

void weightUniFullSample8(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width, int height,
                          int weight, int offset, int log2Denominator) {
  weightFullSampleBlock(src, srcStride, dst, dstStride, width, height, weight, offset, log2Denominator, 8);
}

// `src` is the block's own position; firstPass does the step back to the first tap.
template <int Taps, bool Vertical>
void weightUniDirection16(const uint16_t* src, int srcStride, uint16_t* dst, int dstStride, int width, int height,
                          int fraction, int bitDepth, int weight, int offset, int log2Denominator) {
  weightDirection<Taps, Vertical>(src, srcStride, dst, dstStride, width, height, fraction, bitDepth, weight, offset,
                                  log2Denominator);
}

template <int Taps, bool Vertical>
void weightUniDirection8(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width, int height,
                         int fraction, int weight, int offset, int log2Denominator) {
  weightDirection<Taps, Vertical>(src, srcStride, dst, dstStride, width, height, fraction, 8, weight, offset,
                                  log2Denominator);
}

// xFraction goes to the horizontal pass and yFraction to the vertical one.
template <int Taps>
void weightUniBoth16(const uint16_t* src, int srcStride, uint16_t* dst, int dstStride, int width, int height,
                     int xFraction, int yFraction, int bitDepth, int weight, int offset, int log2Denominator) {
  weightBoth<Taps>(src, srcStride, dst, dstStride, width, height, xFraction, yFraction, bitDepth, weight, offset,
                   log2Denominator);
}

template <int Taps>
void weightUniBoth8(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width, int height,
                    int xFraction, int yFraction, int weight, int offset, int log2Denominator) {
  weightBoth<Taps>(src, srcStride, dst, dstStride, width, height, xFraction, yFraction, 8, weight, offset,
                   log2Denominator);
}

// The definitions live in this source file, so only the combinations listed here can be linked
// from elsewhere.
template void weightUniDirection16<8, false>(const uint16_t*, int, uint16_t*, int, int, int, int, int, int, int, int);
template void weightUniDirection16<8, true>(const uint16_t*, int, uint16_t*, int, int, int, int, int, int, int, int);
template void weightUniDirection16<4, false>(const uint16_t*, int, uint16_t*, int, int, int, int, int, int, int, int);
template void weightUniDirection16<4, true>(const uint16_t*, int, uint16_t*, int, int, int, int, int, int, int, int);
template void weightUniDirection8<8, false>(const uint8_t*, int, uint8_t*, int, int, int, int, int, int, int);
template void weightUniDirection8<8, true>(const uint8_t*, int, uint8_t*, int, int, int, int, int, int, int);
template void weightUniDirection8<4, false>(const uint8_t*, int, uint8_t*, int, int, int, int, int, int, int);
template void weightUniDirection8<4, true>(const uint8_t*, int, uint8_t*, int, int, int, int, int, int, int);
template void weightUniBoth16<8>(const uint16_t*, int, uint16_t*, int, int, int, int, int, int, int, int, int);
template void weightUniBoth16<4>(const uint16_t*, int, uint16_t*, int, int, int, int, int, int, int, int, int);
template void weightUniBoth8<8>(const uint8_t*, int, uint8_t*, int, int, int, int, int, int, int, int);
template void weightUniBoth8<4>(const uint8_t*, int, uint8_t*, int, int, int, int, int, int, int, int);

}  // namespace wqkhevc::kernels
