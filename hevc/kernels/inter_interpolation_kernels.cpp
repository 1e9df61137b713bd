// The interpolation stages of inter prediction: 8-tap luma and 4-tap chroma
// filters from samples to samples, from samples to the intermediate format,
// and the second (vertical) pass over an intermediate block; integer
// positions into the intermediate format; copies that replicate the picture
// edge for reference blocks reaching beyond it.
#include <cstddef>

#include "hevc/kernels/inter_filters.h"
#include "hevc/kernels/inter_kernels.h"
#include "hevc/kernels/sample_math.h"

namespace wqkhevc::kernels {
namespace {

// One filter pass over a block: output (x, y) is the sum of taps[k] times the
// source at (x, y) plus k steps, then `finish`. A vertical pass steps by rows.
template <int Taps, bool Vertical, typename Out, typename Src, typename Finish>
inline void filterBlock(Out* dst, int dstStride, const Src* src, int srcStride, int width, int height,
                        const int (&taps)[Taps], Finish finish) {
  // The source pointer is the sample under the first tap, not the predicted position, so the
  // caller steps back beforehand. A horizontal 8-tap pass reads width + 7 samples of each row, a
  // vertical one height + 7 rows.
  const ptrdiff_t step = Vertical ? srcStride : 1;
  for (int y = 0; y < height; ++y) {
    const Src* row = src + static_cast<ptrdiff_t>(y) * srcStride;
    Out* out = dst + static_cast<ptrdiff_t>(y) * dstStride;
    for (int x = 0; x < width; ++x) {
      // An int is wide enough: the magnitudes of the HEVC half-sample luma taps add up to 112, and
      // 112 x 65535 stays below 2^23.
      int sum = 0;
      for (int k = 0; k < Taps; ++k) sum += taps[k] * row[x + k * step];
      // The raw sum still carries the gain of 64 of the taps. Rounding, shifting and clipping are
      // left to `finish`, which is all that tells the stages apart.
      out[x] = finish(sum);
    }
  }
}

// Widens the coefficients to int, so that both tap formats feed the same filterBlock.
template <int Taps>
inline void signedTaps(const int16_t* taps, int (&out)[Taps]) {
  for (int k = 0; k < Taps; ++k) out[k] = taps[k];
}

// The 8-bit kernels get their taps as unsigned bytes. The sign depends on the tap position alone,
// so one sign row per filter length serves each fraction; a zero magnitude stays zero under either
// sign.
template <int Taps>
inline void tapsFromMagnitudes(const uint8_t* magnitudes, int (&out)[Taps]) {
  const int* signs = Taps == 8 ? kLumaTapSigns : kChromaTapSigns;
  for (int k = 0; k < Taps; ++k) out[k] = signs[k] * magnitudes[k];
}

// Picture sample to intermediate value: the 14-bit sample less the offset.
template <typename Sample>
inline int16_t toInter(Sample s, int shift) {
  // With 8-bit samples and shift 6, 0 becomes -8192 and 255 becomes 16320 - 8192 = 8128. Centring
  // the range on zero leaves room in int16_t for filter overshoot on both sides.
  return static_cast<int16_t>((static_cast<int>(s) << shift) - kInterOffset);
}

// Copies a block whose left or right columns and upper or lower rows lie
// outside the picture: only samples inside are read, every other sample takes
// the value of the nearest inside one (clamped coordinates). One side per
// direction; the rows and columns inside are those the overshoot leaves.
template <typename Src, typename Dst, typename Convert>
void copyReplicating(const Src* src, int srcStride, Dst* dst, int dstStride, int width, int height, int xOver,
                     int yOver, Convert convert) {
  // A negative overshoot counts columns beyond the left edge, a positive one columns beyond the
  // right. For width 16, xOver -3 gives inside columns 3 to 15, and xOver 3 gives 0 to 12. `src`
  // is still the block's nominal corner, even where that lies outside the picture.
  const int firstCol = xOver < 0 ? -xOver : 0;
  const int lastCol = xOver > 0 ? width - 1 - xOver : width - 1;
  const int firstRow = yOver < 0 ? -yOver : 0;
  const int lastRow = yOver > 0 ? height - 1 - yOver : height - 1;
  // With no inside row or column there is no sample to replicate, so dst is left as it was. An
  // empty block ends here too.
  if (firstCol > lastCol || firstRow > lastRow) return;
  for (int y = firstRow; y <= lastRow; ++y) {
    const Src* row = src + static_cast<ptrdiff_t>(y) * srcStride;
    Dst* out = dst + static_cast<ptrdiff_t>(y) * dstStride;
    // Both edge values come from the source row already converted, so the fill loops only store
    // them.
    const Dst left = convert(row[firstCol]);
    const Dst right = convert(row[lastCol]);
    for (int x = 0; x < firstCol; ++x) out[x] = left;
    for (int x = firstCol; x <= lastCol; ++x) out[x] = convert(row[x]);
    for (int x = lastCol + 1; x < width; ++x) out[x] = right;
  }
  // This must follow the loop above: the outer rows are copied from finished rows of dst, which
  // are already converted and filled to both sides. That is how the corner areas get the value of
  // the nearest inside corner sample.
  for (int y = 0; y < height; ++y) {
    if (y >= firstRow && y <= lastRow) continue;
    const Dst* from = dst + static_cast<ptrdiff_t>(y < firstRow ? firstRow : lastRow) * dstStride;
    Dst* out = dst + static_cast<ptrdiff_t>(y) * dstStride;
    for (int x = 0; x < width; ++x) out[x] = from[x];
  }
}

}  // namespace

// Prediction with a fraction in one direction only, straight to samples. The taps sum to 64, so
// adding 32 and shifting by 6 rounds to nearest: a flat area of 100 gives (6400 + 32) >> 6 = 100.
// The clip to 0 .. maxValue is needed because negative taps overshoot at sharp edges.
template <int Taps, bool Vertical>
void interpToSamples16(uint16_t* dst, int dstStride, const uint16_t* src, int srcStride, int width, int height,
                       const int16_t* taps, int maxValue) {
  int t[Taps];
  signedTaps(taps, t);
  filterBlock<Taps, Vertical>(dst, dstStride, src, srcStride, width, height, t, [maxValue](int sum) {
    return static_cast<uint16_t>(clipSample((sum + 32) >> 6, maxValue));
  });
}

// The same rounding and clipping for 8-bit samples, with the limit fixed at 255 and the taps
// rebuilt from their magnitudes.
template <int Taps, bool Vertical>
void interpToSamples8(uint8_t* dst, int dstStride, const uint8_t* src, int srcStride, int width, int height,
                      const uint8_t* tapMagnitudes) {
  int t[Taps];
  tapsFromMagnitudes(tapMagnitudes, t);
  filterBlock<Taps, Vertical>(dst, dstStride, src, srcStride, width, height, t,
                              [](int sum) { return static_cast<uint8_t>(clipSample((sum + 32) >> 6, 255)); });
}

template <int Taps, bool Vertical>
void interpToInter16(int16_t* dst, int dstStride, const uint16_t* src, int srcStride, int width, int height,
                     const int16_t* taps, int shift) {
  int t[Taps];
  signedTaps(taps, t);
  // Subtracting the scaled offset before the shift equals subtracting kInterOffset after it. A
  // flat 10-bit area of 512 with shift 2 gives (32768 - 32768) >> 2 = 0, the same as toInter(512,
  // 4), so filtered and integer-position blocks can be mixed.
  const int bias = kInterOffset << shift;
  filterBlock<Taps, Vertical>(dst, dstStride, src, srcStride, width, height, t,
                              [bias, shift](int sum) { return static_cast<int16_t>((sum - bias) >> shift); });
}

// No shift is needed here: the tap gain of 64 already lifts 8-bit samples to 14 bits. A flat area
// of 200 gives 12800 - 8192 = 4608, which is also what toInter(200, 6) returns.
template <int Taps, bool Vertical>
void interpToInter8(int16_t* dst, int dstStride, const uint8_t* src, int srcStride, int width, int height,
                    const uint8_t* tapMagnitudes) {
  int t[Taps];
  tapsFromMagnitudes(tapMagnitudes, t);
  filterBlock<Taps, Vertical>(dst, dstStride, src, srcStride, width, height, t,
                              [](int sum) { return static_cast<int16_t>(sum - kInterOffset); });
}

// The taps sum to 64, so the offset carried by every input comes out as the
// one offset of the output.
template <int Taps>
void interToInter(int16_t* dst, int dstStride, const int16_t* src, int srcStride, int width, int height,
                  const int16_t* taps) {
  int t[Taps];
  signedTaps(taps, t);
  // The shift drops the tap gain without rounding; rounding is left to the step that turns
  // intermediate values into samples.
  filterBlock<Taps, true>(dst, dstStride, src, srcStride, width, height, t,
                          [](int sum) { return static_cast<int16_t>(sum >> 6); });
}

// One shift does the standard's two (back to 14 bits, then the default
// weighting's rounding shift); 64 x 8192 restores the inputs' offset.
template <int Taps>
void interToSamples16(uint16_t* dst, int dstStride, const int16_t* src, int srcStride, int width, int height,
                      const int16_t* taps, int maxValue, int shift) {
  int t[Taps];
  signedTaps(taps, t);
  // For 10-bit output the shift is 10: 6 bits of tap gain and 4 from 14 bits down to 10. A flat
  // area of 500 is stored as -192, sums to -12288, and (-12288 + 524288 + 512) >> 10 is 500. The
  // shift must be at least 1 for the rounding term to exist.
  const int addend = 64 * kInterOffset + (1 << (shift - 1));
  filterBlock<Taps, true>(dst, dstStride, src, srcStride, width, height, t, [=](int sum) {
    return static_cast<uint16_t>(clipSample((sum + addend) >> shift, maxValue));
  });
}

template <int Taps>
void interToSamples8(uint8_t* dst, int dstStride, const int16_t* src, int srcStride, int width, int height,
                     const int16_t* taps) {
  int t[Taps];
  signedTaps(taps, t);
  // Half of 1 << 12, for 6 bits of tap gain plus 6 from 14 bits down to 8. Folding the two shifts
  // is exact, because successive floor divisions by powers of two equal a single one.
  constexpr int addend = 64 * kInterOffset + (1 << 11);
  filterBlock<Taps, true>(dst, dstStride, src, srcStride, width, height, t,
                          [](int sum) { return static_cast<uint8_t>(clipSample((sum + addend) >> 12, 255)); });
}

// Zero overshoot makes copyReplicating a plain converting copy. The shift is 4 for 10-bit samples;
// bitDepth must not exceed 14, or it would turn negative.
void fullSampleToInter16(const uint16_t* src, int srcStride, int16_t* dst, int dstStride, int width, int height,
                         int bitDepth) {
  copyReplicating(src, srcStride, dst, dstStride, width, height, 0, 0,
                  [shift = 14 - bitDepth](uint16_t s) { return toInter(s, shift); });
}

void fullSampleToInter8(const uint8_t* src, int srcStride, int16_t* dst, int dstStride, int width, int height) {
  copyReplicating(src, srcStride, dst, dstStride, width, height, 0, 0, [](uint8_t s) { return toInter(s, 6); });
}

// Padding and conversion happen in one go, so the result matches padding the samples first and
// converting them afterwards.
void fullSampleToInterPadded16(const uint16_t* src, int srcStride, int16_t* dst, int dstStride, int width,
                               int height, int bitDepth, int xOver, int yOver) {
  copyReplicating(src, srcStride, dst, dstStride, width, height, xOver, yOver,
                  [shift = 14 - bitDepth](uint16_t s) { return toInter(s, shift); });
}

void fullSampleToInterPadded8(const uint8_t* src, int srcStride, int16_t* dst, int dstStride, int width, int height,
                              int xOver, int yOver) {
  copyReplicating(src, srcStride, dst, dstStride, width, height, xOver, yOver,
                  [](uint8_t s) { return toInter(s, 6); });
}

// Replication without conversion: samples keep their depth and type.
template <typename Sample>
void copyBlockPadded(const Sample* src, int srcStride, Sample* dst, int dstStride, int width, int height, int xOver,
                     int yOver) {
  copyReplicating(src, srcStride, dst, dstStride, width, height, xOver, yOver, [](Sample s) { return s; });
}

// The templates are defined in this source file, so other files can link only against the
// combinations instantiated here. A new tap count or sample type needs its own line.
template void interpToSamples16<8, false>(uint16_t*, int, const uint16_t*, int, int, int, const int16_t*, int);
template void interpToSamples16<8, true>(uint16_t*, int, const uint16_t*, int, int, int, const int16_t*, int);
template void interpToSamples16<4, false>(uint16_t*, int, const uint16_t*, int, int, int, const int16_t*, int);
template void interpToSamples16<4, true>(uint16_t*, int, const uint16_t*, int, int, int, const int16_t*, int);
template void interpToSamples8<8, false>(uint8_t*, int, const uint8_t*, int, int, int, const uint8_t*);
template void interpToSamples8<8, true>(uint8_t*, int, const uint8_t*, int, int, int, const uint8_t*);
template void interpToSamples8<4, false>(uint8_t*, int, const uint8_t*, int, int, int, const uint8_t*);
template void interpToSamples8<4, true>(uint8_t*, int, const uint8_t*, int, int, int, const uint8_t*);
template void interpToInter16<8, false>(int16_t*, int, const uint16_t*, int, int, int, const int16_t*, int);
template void interpToInter16<8, true>(int16_t*, int, const uint16_t*, int, int, int, const int16_t*, int);
template void interpToInter16<4, false>(int16_t*, int, const uint16_t*, int, int, int, const int16_t*, int);
template void interpToInter16<4, true>(int16_t*, int, const uint16_t*, int, int, int, const int16_t*, int);
template void interpToInter8<8, false>(int16_t*, int, const uint8_t*, int, int, int, const uint8_t*);
template void interpToInter8<8, true>(int16_t*, int, const uint8_t*, int, int, int, const uint8_t*);
template void interpToInter8<4, false>(int16_t*, int, const uint8_t*, int, int, int, const uint8_t*);
template void interpToInter8<4, true>(int16_t*, int, const uint8_t*, int, int, int, const uint8_t*);
template void interToInter<8>(int16_t*, int, const int16_t*, int, int, int, const int16_t*);
template void interToInter<4>(int16_t*, int, const int16_t*, int, int, int, const int16_t*);
template void interToSamples16<8>(uint16_t*, int, const int16_t*, int, int, int, const int16_t*, int, int);
template void interToSamples16<4>(uint16_t*, int, const int16_t*, int, int, int, const int16_t*, int, int);
template void interToSamples8<8>(uint8_t*, int, const int16_t*, int, int, int, const int16_t*);
template void interToSamples8<4>(uint8_t*, int, const int16_t*, int, int, int, const int16_t*);
template void copyBlockPadded<uint16_t>(const uint16_t*, int, uint16_t*, int, int, int, int, int);
template void copyBlockPadded<uint8_t>(const uint8_t*, int, uint8_t*, int, int, int, int, int);

}  // namespace wqkhevc::kernels
