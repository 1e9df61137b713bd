// The inter prediction kernels against the standard's equations written out
// in wide integers: every fractional position, block widths 2 to 64 (AMP's
// 12, 24 and 48 included) at 8, 10 and 12 bits, each stage on its own and in
// the chains motion compensation builds from them; default and explicit
// weighting with extreme weights, offsets and denominators; and the copies
// that replicate the picture edge, which must read nothing outside it.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "hevc/kernels/dsp_kernel_table.h"
#include "hevc/kernels/inter_filters.h"
#include "hevc/kernels/kernel_slots.h"
#include "hevc/tests/inter_reference.h"

namespace wqkhevc {
namespace {

constexpr int kBitDepths[] = {8, 10, 12};
constexpr int kLumaWidths[] = {4, 8, 12, 16, 24, 32, 48, 64};
constexpr int kLumaHeights[] = {4, 8, 12, 64};
constexpr int kChromaWidths[] = {2, 4, 6, 8, 12, 16, 24, 32};
// A height of 64 at width 32 is the chroma block of a 64x64 luma block in 4:2:2.
constexpr int kChromaHeights[] = {2, 6, 32, 64};

const DspKernelTable& table() { return dspKernels(); }

// A reference picture with a margin of sentinel samples around it: a kernel
// that reads outside the picture picks the sentinel up and fails the match.
template <typename Sample>
struct Picture {
  // Wide enough for the largest overhang in checkPadded, 15 samples, so that pointers to blocks
  // starting outside the picture still lie inside store.
  static constexpr int kMargin = 16;
  int width, height, stride, bitDepth;
  std::vector<Sample> store;
  // The same samples as in store but without margin or sentinel, as the reference equations read
  // them.
  reference::Plane plane;

  // The stride is 3 more than picture and margins need, 115 for a width of 80, so a kernel that
  // steps by a width instead of the stride gives wrong rows.
  Picture(std::mt19937& rng, int w, int h, int depth)
      : width(w), height(h), stride(w + 2 * kMargin + 3), bitDepth(depth) {
    const int sentinel = (1 << depth) - 1;
    store.assign(static_cast<size_t>(stride) * (h + 2 * kMargin), static_cast<Sample>(sentinel));
    plane.width = w;
    plane.height = h;
    // The top value is left out of the random samples, 0 to 254 at 8 bits, so that the sentinel
    // 255 does not occur inside the picture.
    std::uniform_int_distribution<int> sample(0, sentinel - 1);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const int v = sample(rng);
        plane.samples.push_back(v);
        at(x, y) = static_cast<Sample>(v);
      }
    }
  }
  Sample& at(int x, int y) { return store[static_cast<size_t>(y + kMargin) * stride + x + kMargin]; }
  const Sample* ptr(int x, int y) const {
    return store.data() + static_cast<ptrdiff_t>(y + kMargin) * stride + x + kMargin;
  }
};

// The kernel families by sample size: the 8-bit members take tap magnitudes
// and no bit depth.
template <typename Sample>
struct Stages {
  int bitDepth;
  int maxValue() const { return (1 << bitDepth) - 1; }

  // The source pointer names the first tap's sample, not the block's position; the caller steps
  // back by 3 samples for luma or 1 for chroma, along the filter direction.
  void toSamples(bool luma, bool vertical, Sample* dst, int ds, const Sample* src, int ss, int w, int h,
                 int fraction) const {
    if constexpr (sizeof(Sample) == 1) {
      if (luma) {
        const auto m = lumaTapMagnitudes(fraction);
        (vertical ? table().interpLumaVToSamples8 : table().interpLumaHToSamples8)(dst, ds, src, ss, w, h, m.value);
      } else {
        const auto m = chromaTapMagnitudes(fraction);
        (vertical ? table().interpChromaVToSamples8 : table().interpChromaHToSamples8)(dst, ds, src, ss, w, h,
                                                                                       m.value);
      }
    } else {
      const int16_t* taps = luma ? kLumaTaps[fraction] : kChromaTaps[fraction];
      // The horizontal luma kernel is picked by bit depth through a helper, while the other three
      // come straight from the table.
      InterpToSamples16Fn fn = luma ? (vertical ? table().interpLumaVToSamples16
                                                : lumaHorizontalToSamplesKernel(table(), bitDepth))
                                    : (vertical ? table().interpChromaVToSamples16 : table().interpChromaHToSamples16);
      fn(dst, ds, src, ss, w, h, taps, maxValue());
    }
  }

  void toInter(bool luma, bool vertical, int16_t* dst, int ds, const Sample* src, int ss, int w, int h,
               int fraction) const {
    if constexpr (sizeof(Sample) == 1) {
      if (luma) {
        const auto m = lumaTapMagnitudes(fraction);
        (vertical ? table().interpLumaVToInter8 : table().interpLumaHToInter8)(dst, ds, src, ss, w, h, m.value);
      } else {
        const auto m = chromaTapMagnitudes(fraction);
        (vertical ? table().interpChromaVToInter8 : table().interpChromaHToInter8)(dst, ds, src, ss, w, h, m.value);
      }
    } else {
      const int16_t* taps = luma ? kLumaTaps[fraction] : kChromaTaps[fraction];
      InterpToInter16Fn fn = luma ? (vertical ? table().interpLumaVToInter16
                                              : lumaHorizontalToInterKernel(table(), bitDepth))
                                  : (vertical ? table().interpChromaVToInter16 : table().interpChromaHToInter16);
      // The last argument is the shift that brings sums to the common 14-bit scale: 2 at 10 bits
      // and 4 at 12. At 8 bits it would be 0, which is why the 8-bit kernels take none.
      fn(dst, ds, src, ss, w, h, taps, bitDepth - 8);
    }
  }

  // Second pass of the two-dimensional case. The source starts above the block by the filter's
  // reach, and both sample sizes take signed taps here. The shift 20 - bitDepth removes the filter
  // gain of 64 and the step from 14 bits down: 6 + 4 = 10 at 10 bits.
  void interToSamples(bool luma, Sample* dst, int ds, const int16_t* src, int ss, int w, int h, int fraction) const {
    const int16_t* taps = luma ? kLumaTaps[fraction] : kChromaTaps[fraction];
    if constexpr (sizeof(Sample) == 1) {
      (luma ? table().interpLumaVInterToSamples8 : table().interpChromaVInterToSamples8)(dst, ds, src, ss, w, h,
                                                                                         taps);
    } else {
      (luma ? table().interpLumaVInterToSamples16 : table().interpChromaVInterToSamples16)(
          dst, ds, src, ss, w, h, taps, maxValue(), 20 - bitDepth);
    }
  }

  // These kernels take the source before the destination, the other way round from the
  // interpolation kernels above.
  void fullToInter(int16_t* dst, int ds, const Sample* src, int ss, int w, int h) const {
    if constexpr (sizeof(Sample) == 1) {
      table().fullSampleToInter8(src, ss, dst, ds, w, h);
    } else {
      table().fullSampleToInter16(src, ss, dst, ds, w, h, bitDepth);
    }
  }

  // The kernels have no source stride, so both inputs are packed at the block width. The rounding
  // term also restores the offset of 8192 taken from each input: at 10 bits it is 16 + 16384 with
  // shift 5, and two inputs of 6208 give 28816 >> 5 = 900.
  void average(Sample* dst, int ds, const int16_t* p0, const int16_t* p1, int w, int h) const {
    if constexpr (sizeof(Sample) == 1) {
      table().averageBi8(dst, ds, p0, p1, w, h);
    } else {
      table().averageBi16(dst, ds, p0, p1, w, h, maxValue(), (1 << (14 - bitDepth)) + 16384, 15 - bitDepth);
    }
  }

  // Weights arrive scaled to a denominator of 1 << 7, and oSum is the sum of both lists' offsets.
  // The shift is 8, one more than in weightUni, because two weighted lists are added: neutral
  // weights make 128 + 128 = 256.
  void weightBi(const int16_t* p0, const int16_t* p1, int ps, Sample* dst, int ds, int w, int h, int w0, int w1,
                int oSum) const {
    if constexpr (sizeof(Sample) == 1) {
      table().weightBi8(p0, p1, ps, dst, ds, w, h, w0, w1, oSum, 8);
    } else {
      table().weightBi16(p0, p1, ps, dst, ds, w, h, w0, w1, oSum, 8, bitDepth);
    }
  }

  void weightUni(const int16_t* src, int ss, Sample* dst, int ds, int w, int h, int weight, int offset) const {
    if constexpr (sizeof(Sample) == 1) {
      table().weightUni8(src, ss, dst, ds, w, h, weight, offset, 7);
    } else {
      table().weightUni16(src, ss, dst, ds, w, h, weight, offset, 7, bitDepth);
    }
  }

  // The composite kernels at the block's own position, by fraction case.
  void weightComposite(bool luma, const Sample* src, int ss, Sample* dst, int ds, int w, int h, int xFrac, int yFrac,
                       int weight, int offset) const {
    // Unlike the single stages, these take the address of the block itself and fractions instead
    // of taps, so stepping back to the first tap is up to the kernel.
    const DspKernelTable& t = table();
    if constexpr (sizeof(Sample) == 1) {
      // The case with both fractions zero is taken first, so the two tests after it select purely
      // horizontal and purely vertical filtering, and the rest needs both passes.
      if (xFrac == 0 && yFrac == 0) return t.weightUniFullSample8(src, ss, dst, ds, w, h, weight, offset, 7);
      if (yFrac == 0) return (luma ? t.weightUniLumaH8 : t.weightUniChromaH8)(src, ss, dst, ds, w, h, xFrac, weight,
                                                                               offset, 7);
      if (xFrac == 0) return (luma ? t.weightUniLumaV8 : t.weightUniChromaV8)(src, ss, dst, ds, w, h, yFrac, weight,
                                                                               offset, 7);
      return (luma ? t.weightUniLumaHV8 : t.weightUniChromaHV8)(src, ss, dst, ds, w, h, xFrac, yFrac, weight, offset,
                                                                7);
    } else {
      if (xFrac == 0 && yFrac == 0)
        return t.weightUniFullSample16(src, ss, dst, ds, w, h, weight, offset, 7, bitDepth);
      if (yFrac == 0) return (luma ? t.weightUniLumaH16 : t.weightUniChromaH16)(src, ss, dst, ds, w, h, xFrac,
                                                                                 bitDepth, weight, offset, 7);
      if (xFrac == 0) return (luma ? t.weightUniLumaV16 : t.weightUniChromaV16)(src, ss, dst, ds, w, h, yFrac,
                                                                                 bitDepth, weight, offset, 7);
      return (luma ? t.weightUniLumaHV16 : t.weightUniChromaHV16)(src, ss, dst, ds, w, h, xFrac, yFrac, bitDepth,
                                                                  weight, offset, 7);
    }
  }
};

struct Weighting {
  int log2Denominator;
  int weight;  // on 1 << log2Denominator
  int offset;  // at 8 bits; scaled to the bit depth as the stream's offsets are
};

// Extremes of the stream's range: weights 2^d - 128 .. 2^d + 127, offsets
// -128 .. 127, denominators 0 and 7 among others.
constexpr Weighting kWeightings[] = {
    {7, 128, 0}, {7, 255, 127}, {7, 0, -128}, {7, 1, 5}, {0, -127, 127}, {0, 128, -128},
    {0, 1, 0},   {3, 135, -100}, {3, -120, 60}, {6, 64, 0}, {6, 191, -1},
};

// Brings weights to a denominator of 1 << 7, the fixed value the kernels are given. A weight of
// 135 with denominator 3 becomes 135 << 4 = 2160, and 2160 / 128 equals 135 / 8. The product and
// its rounding term grow by the same power of two, so the result does not change.
int scaledWeight(const Weighting& w) { return w.weight << (7 - w.log2Denominator); }
// An offset of 127 becomes 508 at 10 bits and 2032 at 12, and is unchanged at 8.
int scaledOffset(const Weighting& w, int bitDepth) { return w.offset * (1 << (bitDepth - 8)); }

// Runs every stage and chain for one block and compares with the standard.
template <typename Sample>
void checkBlock(const Picture<Sample>& pic, bool luma, int x0, int y0, int xFrac, int yFrac, int w, int h,
                const Weighting& weighting) {
  const Stages<Sample> stages{pic.bitDepth};
  const int bd = pic.bitDepth;
  // Samples the filter needs before the current one. Eight luma taps cover positions -3 to +4,
  // four chroma taps -1 to +2.
  const int reach = luma ? 3 : 1;
  const int taps = luma ? 8 : 4;
  // The reference values lack the offset that the kernels subtract, so the checks below take
  // kInterOffset off before comparing intermediates.
  const auto want = reference::interpolate(pic.plane, x0, y0, xFrac, yFrac, w, h, luma, bd);
  const int ss = pic.stride;
  // The destination strides differ from the source's and from each other.
  const int ds = w + 5, is = w + 3;
  // Holds the first pass, which needs taps - 1 rows beyond the block height: 15 rows for a luma
  // block of height 8.
  std::vector<int16_t> rows(static_cast<size_t>(is) * (h + taps - 1));
  std::vector<int16_t> inter(static_cast<size_t>(is) * h, -1);
  std::vector<Sample> uni(static_cast<size_t>(ds) * h), weighted(static_cast<size_t>(ds) * h);

  // To the intermediate format, as bi-prediction takes each list.
  if (xFrac == 0 && yFrac == 0) {
    stages.fullToInter(inter.data(), is, pic.ptr(x0, y0), ss, w, h);
  } else if (yFrac == 0) {
    stages.toInter(luma, false, inter.data(), is, pic.ptr(x0 - reach, y0), ss, w, h, xFrac);
  } else if (xFrac == 0) {
    stages.toInter(luma, true, inter.data(), is, pic.ptr(x0, y0 - reach), ss, w, h, yFrac);
  } else {
    // The horizontal pass starts reach rows above the block so that the vertical filter has its
    // input for the top row. The result stays in rows and is used again by interToSamples below,
    // so this branch must run first.
    stages.toInter(luma, false, rows.data(), is, pic.ptr(x0 - reach, y0 - reach), ss, w, h + taps - 1, xFrac);
    const int16_t* vt = luma ? kLumaTaps[yFrac] : kChromaTaps[yFrac];
    (luma ? table().interpLumaVInterToInter : table().interpChromaVInterToInter)(inter.data(), is, rows.data(), is,
                                                                                 w, h, vt);
  }
  // Straight to samples with the default weighting.
  if (xFrac == 0 && yFrac == 0) {
    // Without a fraction the default prediction is the sample itself, so this plain copy takes the
    // place of a kernel call and mainly checks the reference.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) uni[y * ds + x] = pic.ptr(x0, y0)[y * ss + x];
  } else if (yFrac == 0) {
    stages.toSamples(luma, false, uni.data(), ds, pic.ptr(x0 - reach, y0), ss, w, h, xFrac);
  } else if (xFrac == 0) {
    stages.toSamples(luma, true, uni.data(), ds, pic.ptr(x0, y0 - reach), ss, w, h, yFrac);
  } else {
    // Only the second pass differs from the intermediate chain, so the rows filtered above are
    // reused.
    stages.interToSamples(luma, uni.data(), ds, rows.data(), is, w, h, yFrac);
  }
  const int weight = scaledWeight(weighting), offset = scaledOffset(weighting, bd);
  stages.weightComposite(luma, pic.ptr(x0, y0), ss, weighted.data(), ds, w, h, xFrac, yFrac, weight, offset);

  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int64_t p = want[y * w + x];
      ASSERT_EQ(inter[y * is + x], p - kInterOffset) << "intermediate at " << x << "," << y;
      ASSERT_EQ(uni[y * ds + x], reference::defaultUni(p, bd)) << "uni at " << x << "," << y;
      // The reference gets the original weight and denominator while the kernel got the scaled
      // weight, so this comparison covers scaledWeight as well.
      ASSERT_EQ(weighted[y * ds + x],
                reference::explicitUni(p, weighting.weight, offset, weighting.log2Denominator, bd))
          << "weighted at " << x << "," << y << " w " << weighting.weight << " d " << weighting.log2Denominator;
    }
  }
}

template <typename Sample>
void checkEveryFraction(bool luma, int bitDepth) {
  // The fixed seed differs for each bit depth and component, 57 for 8-bit luma and 56 for 8-bit
  // chroma, and makes a failure repeatable.
  std::mt19937 rng(bitDepth * 7 + luma);
  // Large enough that no filter reaches the margin: the rightmost block starts at 6, ends at 69
  // with width 64, and the last luma tap reads 73. A sentinel in the result therefore means a read
  // beyond the filter's reach.
  const Picture<Sample> pic(rng, 80, 80, bitDepth);
  // Luma vectors have quarter-sample positions and 4:2:0 chroma vectors eighth-sample positions.
  const int fractions = luma ? 4 : 8;
  int which = 0;
  for (int w : luma ? std::vector<int>(std::begin(kLumaWidths), std::end(kLumaWidths))
                    : std::vector<int>(std::begin(kChromaWidths), std::end(kChromaWidths))) {
    for (int h : luma ? std::vector<int>(std::begin(kLumaHeights), std::end(kLumaHeights))
                      : std::vector<int>(std::begin(kChromaHeights), std::end(kChromaHeights))) {
      for (int yFrac = 0; yFrac < fractions; ++yFrac) {
        for (int xFrac = 0; xFrac < fractions; ++xFrac) {
          // The counter runs on across block sizes. A luma size uses 16 of its steps and there are
          // 11 weightings, so each new size starts 5 entries further, and a given fraction meets
          // all 11 over the 32 sizes.
          const Weighting& weighting = kWeightings[which++ % std::size(kWeightings)];
          SCOPED_TRACE(testing::Message() << (luma ? "luma " : "chroma ") << bitDepth << " bits " << w << "x" << h
                                          << " fraction " << xFrac << "," << yFrac);
          // The column varies from 4 to 6 with the fractions, so source pointers differ in
          // alignment.
          checkBlock(pic, luma, 4 + (xFrac + yFrac) % 3, 5, xFrac, yFrac, w, h, weighting);
          // A fatal assertion leaves just the function it stands in, so callers have to check for
          // it or the loops would go on reporting.
          if (testing::Test::HasFatalFailure()) return;
        }
      }
    }
  }
}

TEST(InterKernels, InterpolationAndUniWeightingMatchTheStandardAtEveryFraction) {
  for (int bd : kBitDepths) {
    for (bool luma : {true, false}) {
      if (bd == 8) {
        checkEveryFraction<uint8_t>(luma, bd);
      } else {
        checkEveryFraction<uint16_t>(luma, bd);
      }
      if (HasFatalFailure()) return;
    }
  }
}

// Bi-prediction of two intermediate blocks: random values over the whole
// range two filter passes can produce, and its ends.
template <typename Sample>
void checkBi(int bitDepth) {
  std::mt19937 rng(bitDepth);
  const Stages<Sample> stages{bitDepth};
  const int w = 24, h = 6, ps = w;
  std::uniform_int_distribution<int> value(-25088, 25088);
  std::vector<int16_t> p0(w * h), p1(w * h);
  for (int i = 0; i < w * h; ++i) {
    // The first four entries pair the extremes in all combinations: bit 0 of the index sets the
    // sign in p0 and bit 1 the sign in p1, so index 1 is +25088 with -25088 and index 3 has both
    // positive.
    p0[i] = static_cast<int16_t>(i < 4 ? (i & 1 ? 25088 : -25088) : value(rng));
    p1[i] = static_cast<int16_t>(i < 4 ? (i & 2 ? 25088 : -25088) : value(rng));
  }
  const int ds = w + 7;
  std::vector<Sample> avg(ds * h);
  stages.average(avg.data(), ds, p0.data(), p1.data(), w, h);
  // Inputs are packed at width 24 while the output has stride 31: index 25 is row 1, column 1, and
  // is found at 31 + 1 = 32.
  for (int i = 0; i < w * h; ++i) {
    ASSERT_EQ(avg[(i / w) * ds + i % w], reference::defaultBi(p0[i] + kInterOffset, p1[i] + kInterOffset, bitDepth))
        << "average at " << i;
  }
  for (const Weighting& a : kWeightings) {
    for (const Weighting& b : kWeightings) {
      // Both lists share one luma denominator in the stream.
      if (a.log2Denominator != b.log2Denominator) continue;
      std::vector<Sample> out(ds * h);
      // The kernel takes one combined offset where the reference takes two. Offsets 127 and -128
      // add up to -1 at 8 bits and to 508 - 512 = -4 at 10 bits.
      const int oSum = scaledOffset(a, bitDepth) + scaledOffset(b, bitDepth);
      stages.weightBi(p0.data(), p1.data(), ps, out.data(), ds, w, h, scaledWeight(a), scaledWeight(b), oSum);
      for (int i = 0; i < w * h; ++i) {
        ASSERT_EQ(out[(i / w) * ds + i % w],
                  reference::explicitBi(p0[i] + kInterOffset, p1[i] + kInterOffset, a.weight, b.weight,
                                        scaledOffset(a, bitDepth), scaledOffset(b, bitDepth), a.log2Denominator,
                                        bitDepth))
            << "weights " << a.weight << "," << b.weight << " d " << a.log2Denominator << " at " << i;
      }
    }
    std::vector<Sample> out(ds * h);
    // Uses p0 alone, once per weighting, so the extremes also go through the uni-directional
    // kernel.
    stages.weightUni(p0.data(), ps, out.data(), ds, w, h, scaledWeight(a), scaledOffset(a, bitDepth));
    for (int i = 0; i < w * h; ++i) {
      ASSERT_EQ(out[(i / w) * ds + i % w], reference::explicitUni(p0[i] + kInterOffset, a.weight,
                                                                  scaledOffset(a, bitDepth), a.log2Denominator,
                                                                  bitDepth))
          << "uni weight " << a.weight << " d " << a.log2Denominator << " at " << i;
    }
  }
}

TEST(InterKernels, AveragingAndExplicitWeightingMatchTheStandardAtTheEnds) {
  checkBi<uint8_t>(8);
  checkBi<uint16_t>(10);
  checkBi<uint16_t>(12);
}

// Copies of blocks reaching beyond the picture: every sample equals the
// reference sample at the clamped coordinates, and the sentinel margin around
// the picture is never read.
template <typename Sample>
void checkPadded(int bitDepth) {
  std::mt19937 rng(bitDepth + 100);
  const Picture<Sample> pic(rng, 20, 12, bitDepth);
  struct Case {
    // xOver and yOver say how far the block leaves the picture: negative past the left or top
    // edge, positive past the right or bottom, 0 when it stays inside. A block at x = 8 of width
    // 16 ends at 24 in a picture 20 wide, so xOver is 4. With one value per axis, a block may not
    // stick out on opposite sides at once.
    int x, y, w, h, xOver, yOver;
  };
  // The two corner cases at -15,-7 and 19,11 leave a single picture sample to fill the whole
  // block, and the last case has no overhang and copies the full picture.
  const Case cases[] = {
      {-5, 0, 16, 8, -5, 0},   {8, 0, 16, 8, 4, 0},    {0, -3, 16, 8, 0, -3},  {0, 7, 16, 8, 0, 3},
      {-15, -7, 16, 8, -15, -7}, {19, 11, 16, 8, 15, 7}, {-2, 6, 20, 12, -2, 6}, {0, 0, 20, 12, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "block at " << c.x << "," << c.y << " over " << c.xOver << "," << c.yOver);
    const int ds = c.w + 2;
    std::vector<Sample> copy(ds * c.h);
    std::vector<int16_t> inter(ds * c.h);
    if constexpr (sizeof(Sample) == 1) {
      // The source pointer is the block's own position, which may lie in the margin. The kernel
      // has to move it inside by the overhang before reading, or sentinels show up in the copy.
      table().copyBlockPadded8(pic.ptr(c.x, c.y), pic.stride, copy.data(), ds, c.w, c.h, c.xOver, c.yOver);
      table().fullSampleToInterPadded8(pic.ptr(c.x, c.y), pic.stride, inter.data(), ds, c.w, c.h, c.xOver, c.yOver);
    } else {
      table().copyBlockPadded16(pic.ptr(c.x, c.y), pic.stride, copy.data(), ds, c.w, c.h, c.xOver, c.yOver);
      table().fullSampleToInterPadded16(pic.ptr(c.x, c.y), pic.stride, inter.data(), ds, c.w, c.h, bitDepth,
                                        c.xOver, c.yOver);
    }
    for (int y = 0; y < c.h; ++y) {
      for (int x = 0; x < c.w; ++x) {
        const int want = pic.plane.at(c.x + x, c.y + y);
        ASSERT_EQ(copy[y * ds + x], want) << x << "," << y;
        // Full samples are raised to 14 bits and then lowered by the offset: 500 at 10 bits gives
        // 500 * 16 - 8192 = -192.
        ASSERT_EQ(inter[y * ds + x], (want << (14 - bitDepth)) - kInterOffset) << x << "," << y;
      }
    }
  }
}

TEST(InterKernels, PaddedCopiesReplicateTheEdgeAndReadOnlyInside) {
  checkPadded<uint8_t>(8);
  checkPadded<uint16_t>(10);
  checkPadded<uint16_t>(12);
}

TEST(InterKernels, FlatAndExtremeBlocksKeepTheirValues) {
  const DspKernelTable& t = table();
  // 255 at an integer position is 8128 in the intermediate format, and two
  // of them average back to 255.
  std::vector<uint8_t> white(8 * 8, 255), out8(8 * 8);
  std::vector<int16_t> inter(8 * 8);
  t.fullSampleToInter8(white.data(), 8, inter.data(), 8, 8, 8);
  // 255 * 64 - 8192 = 8128. Averaging two of these gives (16256 + 16384 + 64) >> 7 = 255, the
  // fraction of one half being cut off.
  EXPECT_EQ(inter[0], 8128);
  t.averageBi8(out8.data(), 8, inter.data(), inter.data(), 8, 8);
  EXPECT_EQ(out8[63], 255);
  // A flat area of 100 stays 100 at every fraction, -1792 as intermediate.
  std::vector<uint8_t> flat(16 * 16, 100);
  // Fraction 0 is left out because it needs no filter. The taps of a chroma filter add up to 64,
  // so 100 becomes 6400, which is 100 again after rounding and 6400 - 8192 = -1792 as
  // intermediate.
  for (int f = 1; f < 8; ++f) {
    const auto m = chromaTapMagnitudes(f);
    t.interpChromaHToSamples8(out8.data(), 8, flat.data(), 16, 4, 4, m.value);
    t.interpChromaVToInter8(inter.data(), 8, flat.data(), 16, 4, 4, m.value);
    EXPECT_EQ(out8[0], 100) << f;
    EXPECT_EQ(inter[0], -1792) << f;
  }
  // A flat intermediate block of -8192 + 64 v passes the second pass unchanged.
  std::vector<int16_t> flatInter(8 * 15, static_cast<int16_t>(-8192 + 64 * 77)), again(8 * 8);
  // Eight output rows need 8 + 7 = 15 input rows, the size of flatInter. The taps add up to 64 and
  // the pass divides by 64, so the value -3264 comes back.
  t.interpLumaVInterToInter(again.data(), 8, flatInter.data(), 8, 8, 8, kLumaTaps[2]);
  EXPECT_EQ(again[0], -8192 + 64 * 77);
  // Weighting clips: 10-bit offset 500 on sample 900 gives 1023.
  std::vector<uint16_t> s10(4, 900), out10(4);
  // Weight 128 on denominator 7 is neutral, so the sum is 900 + 500 = 1400 before it is limited to
  // the 10-bit maximum.
  t.weightUniFullSample16(s10.data(), 4, out10.data(), 4, 4, 1, 128, 500, 7, 10);
  EXPECT_EQ(out10[0], 1023);
}

}  // namespace
}  // namespace wqkhevc
