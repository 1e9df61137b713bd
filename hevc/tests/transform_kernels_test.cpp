// The residual kernels against the standard's equations: dequantisation with
// and without scaling lists, the inverse DST and DCT by matrix
// multiplication, transform skip and the addition to the prediction, over
// random and extreme coefficients at every size and at 8 to 14 bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "hevc/kernels/dsp_kernel_table.h"
#include "hevc/kernels/kernel_slots.h"
#include "hevc/kernels/transform_matrix.h"
#include "hevc/tests/kernel_reference.h"

namespace wqkhevc {
namespace {

// Indexed by qP % 6, while qP / 6 becomes a shift, so the scale doubles every six steps: qP 0
// gives 40, qP 5 gives 72 and qP 6 gives 40 << 1 = 80.
constexpr uint16_t kLevelScale[6] = {40, 45, 51, 57, 64, 72};
constexpr int kTransformBitDepths[] = {8, 10, 12, 14};

const DspKernelTable& table() { return dspKernels(); }

// Small stays within -64 to 64, where the transforms do not saturate. Wide draws from all of
// int16, Extreme uses only its two ends and zero, and Sparse leaves nearly the whole block zero.
enum class Spread { Small, Wide, Extreme, Sparse };

// The generator comes in by reference, so successive calls continue one sequence from the test's
// fixed seed and each trial sees new data.
std::vector<int16_t> randomCoefficients(std::mt19937& rng, int count, Spread spread) {
  std::vector<int16_t> c(count);
  std::uniform_int_distribution<int> small(-64, 64), wide(-32768, 32767), pick(0, 2), place(0, count - 1);
  switch (spread) {
    case Spread::Small:
      for (auto& v : c) v = static_cast<int16_t>(small(rng));
      break;
    case Spread::Wide:
      for (auto& v : c) v = static_cast<int16_t>(wide(rng));
      break;
    case Spread::Extreme:
      // The second pick is a fresh draw, made only when the first is not 0. The odds are therefore
      // 3/9 for -32768, 2/9 for 32767 and 4/9 for zero.
      for (auto& v : c) v = static_cast<int16_t>(pick(rng) == 0 ? -32768 : pick(rng) == 1 ? 32767 : 0);
      break;
    case Spread::Sparse:
      // Positions may repeat, so the block has at most three nonzero coefficients.
      for (int i = 0; i < 3; ++i) c[place(rng)] = static_cast<int16_t>(wide(rng));
      break;
  }
  return c;
}

// Reconstructs with the addition kernel of the block's size, as the residual
// path does, into a random prediction.
std::vector<int> reconstruct(const std::vector<int16_t>& residual, int log2Size, int bitDepth,
                             const std::vector<int>& prediction) {
  const int n = 1 << log2Size;
  std::vector<int> out(n * n);
  // The 8-bit kernels work on bytes and take no maximum. The 16-bit ones must be told the largest
  // sample, for example 1023 at 10 bits.
  if (bitDepth == 8) {
    std::vector<uint8_t> pred(prediction.begin(), prediction.end()), dst(n * n);
    addResidual8Kernel(table(), log2Size)(dst.data(), n, pred.data(), n, residual.data());
    std::copy(dst.begin(), dst.end(), out.begin());
  } else {
    std::vector<uint16_t> pred(prediction.begin(), prediction.end()), dst(n * n);
    addResidual16Kernel(table(), log2Size)(dst.data(), n, pred.data(), n, residual.data(), (1 << bitDepth) - 1);
    std::copy(dst.begin(), dst.end(), out.begin());
  }
  return out;
}

std::vector<int> randomPrediction(std::mt19937& rng, int count, int bitDepth) {
  std::uniform_int_distribution<int> sample(0, (1 << bitDepth) - 1);
  std::vector<int> p(count);
  for (int& v : p) v = sample(rng);
  return p;
}

// The kernels keep residuals in int16; the standard does not clip them. Where
// a residual leaves int16, the saturated one must still reconstruct the same
// sample.
void expectResidualMatches(const std::vector<int16_t>& residual, const std::vector<int32_t>& expected, int log2Size,
                           int bitDepth, std::mt19937& rng) {
  // An ASSERT that fails in here ends this helper only; the calling test goes on with its next
  // trial.
  const int count = static_cast<int>(expected.size());
  for (int i = 0; i < count; ++i) {
    ASSERT_EQ(residual[i], std::clamp(expected[i], -32768, 32767)) << "position " << i;
  }
  const std::vector<int> prediction = randomPrediction(rng, count, bitDepth);
  const std::vector<int> got = reconstruct(residual, log2Size, bitDepth, prediction);
  for (int i = 0; i < count; ++i) {
    // Uses the unsaturated residual, added in 64 bits so that the sum cannot overflow. Samples
    // have at most 14 bits, so a residual beyond either end of int16 clips the same way once
    // saturated: at 10 bits with prediction 1000, both 40000 and 32767 give 1023.
    const int want = std::clamp<int64_t>(int64_t{prediction[i]} + expected[i], 0, (1 << bitDepth) - 1);
    ASSERT_EQ(got[i], want) << "position " << i;
  }
}

TEST(InverseTransformKernels, MatchMatrixMultiplicationAtEverySizeAndBitDepth) {
  std::mt19937 rng(23);
  for (int bitDepth : kTransformBitDepths) {
    for (int log2Size = 2; log2Size <= 5; ++log2Size) {
      for (bool dst : {true, false}) {
        // The DST exists for 4x4 blocks only; the larger sizes run just the DCT.
        if (dst && log2Size != 2) continue;
        const int n = 1 << log2Size;
        // The last argument picks the transform: 1 selects the 4x4 DST here, kNotIntraLuma the
        // DCT.
        const InverseTransformFn kernel = inverseTransformKernel(table(), log2Size, dst ? 1 : kNotIntraLuma);
        for (Spread spread : {Spread::Small, Spread::Wide, Spread::Extreme, Spread::Sparse}) {
          for (int trial = 0; trial < 20; ++trial) {
            SCOPED_TRACE(testing::Message() << "bit depth " << bitDepth << ", size " << n << (dst ? " DST" : " DCT")
                                            << ", spread " << static_cast<int>(spread) << ", trial " << trial);
            const std::vector<int16_t> coefficients = randomCoefficients(rng, n * n, spread);
            std::vector<int16_t> residual(n * n);
            // The kernel takes the bit depth as an offset from 8, so 10-bit video passes 2.
            kernel(residual.data(), coefficients.data(), bitDepth - 8);
            expectResidualMatches(residual, reference::inverseTransform(coefficients, log2Size, dst, bitDepth),
                                  log2Size, bitDepth, rng);
          }
        }
      }
    }
  }
}

// The first stage gives (64 * 64 + 64) >> 7 = 32 along the first column, and the second (32 * 64 +
// 2048) >> 12 = 1 in every position. The residual starts as 7 so that a position the kernel leaves
// unwritten shows up.
TEST(InverseTransformKernels, DcOfSixtyFourGivesOneEverywhereAtEightBits) {
  std::vector<int16_t> coefficients(16, 0), residual(16, 7);
  coefficients[0] = 64;
  inverseTransformKernel(table(), 2, kNotIntraLuma)(residual.data(), coefficients.data(), 0);
  EXPECT_EQ(residual, std::vector<int16_t>(16, 1));
}

TEST(InverseTransformKernels, FirstStageOverflowIsSaturatedBeforeTheSecond) {
  // A full column of 32767 sums far beyond 16 bits in the vertical stage.
  for (int log2Size = 2; log2Size <= 5; ++log2Size) {
    const int n = 1 << log2Size;
    std::vector<int16_t> coefficients(n * n, 0), residual(n * n);
    // Only column 0 is filled. For 4x4 its first output is (64 + 83 + 64 + 36) * 32767 = 8093449,
    // which the rounding shift by 7 turns into 63230. That must become 32767 before the horizontal
    // stage; wrapping to 16 bits would feed it -2306 instead.
    for (int k = 0; k < n; ++k) coefficients[k * n] = 32767;
    inverseTransformKernel(table(), log2Size, kNotIntraLuma)(residual.data(), coefficients.data(), 0);
    const std::vector<int32_t> expected = reference::inverseTransform(coefficients, log2Size, false, 8);
    for (int i = 0; i < n * n; ++i) ASSERT_EQ(residual[i], std::clamp(expected[i], -32768, 32767)) << n;
  }
}

TEST(InverseTransformKernels, OnePassTransposesWithTheGivenShiftAndStride) {
  // The passes are slots of their own: a pass writes column c as row c of a
  // destination with any stride and leaves the gaps alone.
  std::mt19937 rng(5);
  for (int pass = 0; pass < 5; ++pass) {
    // Pass 0 is the 4x4 DST, and passes 1 to 4 are the DCT at sizes 4, 8, 16 and 32, hence
    // log2Size = pass + 1.
    const int log2Size = pass == 0 ? 2 : pass + 1;
    const int n = 1 << log2Size;
    const std::vector<int16_t> src = randomCoefficients(rng, n * n, Spread::Wide);
    const int stride = n + 3;
    // The three spare cells at the end of each row hold -1, so a write past column n - 1 is
    // noticed below.
    std::vector<int16_t> dst(n * stride, -1);
    table().transformPass[pass](src.data(), dst.data(), 9, stride);
    for (int c = 0; c < n; ++c) {
      for (int j = 0; j < n; ++j) {
        int64_t sum = 0;
        for (int k = 0; k < n; ++k) {
          // The smaller DCTs are subsets of the 32-point matrix: every (32 / n)th row, cut to its
          // first n columns. Row 3 of the 8-point transform is row 3 << 2 = 12 of the large one.
          const int m = pass == 0 ? kernels::kDstMatrix4[k][j] : kernels::kDctMatrix32[k << (5 - log2Size)][j];
          sum += int64_t{m} * src[k * n + c];
        }
        // The addend 256 is half of 1 << 9, so the pass has to round according to the shift it is
        // given: a sum of 300 becomes 556 >> 9 = 1.
        ASSERT_EQ(dst[c * stride + j], reference::clip3(-32768, 32767, (sum + 256) >> 9)) << n;
      }
      for (int j = n; j < stride; ++j) ASSERT_EQ(dst[c * stride + j], -1);
    }
  }
}

// The matrices are transcribed: check each entry against the basis function
// it rounds (the integer matrices stray from it by less than 1.5)
// and their known sums, which a wrong entry breaks.
TEST(TransformMatrices, FollowTheirBasisFunctions) {
  const double pi = std::acos(-1.0);
  int sum = 0;
  for (int k = 0; k < 32; ++k) {
    for (int n = 0; n < 32; ++n) {
      // Row 0 is the constant 64; the other rows are cosines of amplitude 64 * sqrt(2), about
      // 90.5. Entry (1, 0) is ideally 90.4 and is stored as 90.
      const double ideal = k == 0 ? 64 : 64 * std::sqrt(2.0) * std::cos(pi * k * (2 * n + 1) / 64);
      EXPECT_LT(std::abs(kernels::kDctMatrix32[k][n] - ideal), 1.5) << k << "," << n;
      // Columns n and 31 - n differ at most in sign, so comparing magnitudes covers the even and
      // the odd rows alike.
      EXPECT_EQ(std::abs(kernels::kDctMatrix32[k][n]), std::abs(kernels::kDctMatrix32[k][31 - n]));
      sum += std::abs(kernels::kDctMatrix32[k][n]);
    }
  }
  EXPECT_EQ(sum, 59584);
  sum = 0;
  for (int k = 0; k < 4; ++k) {
    for (int n = 0; n < 4; ++n) {
      // The amplitude is 256 / 3, about 85.3. For k = 0 the ideal values are about 29.2, 54.8,
      // 73.9 and 84.0, stored as 29, 55, 74 and 84.
      const double ideal = 128 * 2 / 3.0 * std::sin(pi * (2 * k + 1) * (n + 1) / 9);
      EXPECT_LE(std::abs(kernels::kDstMatrix4[k][n] - ideal), 1.0) << k << "," << n;
      sum += std::abs(kernels::kDstMatrix4[k][n]);
    }
  }
  // The four rows contribute 242, 222, 242 and 242.
  EXPECT_EQ(sum, 948);
}

TEST(TransformSkipKernel, ScalesToTheSamplePrecisionAtEveryBitDepth) {
  std::mt19937 rng(11);
  // Covers the odd depths too, which kTransformBitDepths leaves out, and both sides of 13 bits,
  // where the scaling changes direction.
  for (int bitDepth = 8; bitDepth <= 14; ++bitDepth) {
    for (Spread spread : {Spread::Small, Spread::Wide, Spread::Extreme}) {
      for (int trial = 0; trial < 20; ++trial) {
        const std::vector<int16_t> coefficients = randomCoefficients(rng, 16, spread);
        const int stride = 7;
        std::vector<int16_t> out(4 * stride), residual(16);
        table().transformSkip4x4(out.data(), stride, coefficients.data(), bitDepth);
        std::vector<int32_t> expected(16);
        for (int i = 0; i < 16; ++i) {
          expected[i] = reference::transformSkip(coefficients[i], bitDepth);
          // Packs the four strided rows into 16 consecutive values, the layout
          // expectResidualMatches and the addition kernel read.
          residual[i] = out[(i / 4) * stride + i % 4];
        }
        expectResidualMatches(residual, expected, 2, bitDepth, rng);
      }
    }
  }
}

// The net scaling is a right shift by 13 - bitDepth with rounding: 5 at 8 bits and 3 at 10. At 13
// bits the coefficient passes unchanged, and at 14 it is doubled.
TEST(TransformSkipKernel, KnownScalings) {
  struct Case {
    int bitDepth;
    int16_t coefficient;
    int16_t residual;
  };
  const Case cases[] = {
      {8, 100, 3},       // (100 + 16) >> 5
      {10, 100, 13},     // (100 + 4) >> 3
      {10, -100, -12},   // (-100 + 4) >> 3
      {13, -1234, -1234},
      {14, 1000, 2000},
      {14, 30000, 32767},  // 60000 saturates: it reconstructs the largest sample
  };
  for (const Case& c : cases) {
    std::vector<int16_t> coefficients(16, c.coefficient), out(16);
    table().transformSkip4x4(out.data(), 4, coefficients.data(), c.bitDepth);
    EXPECT_EQ(out, std::vector<int16_t>(16, c.residual)) << c.bitDepth << " " << c.coefficient;
  }
}

// Dequantises a block as the residual path does: the slot from the rule, the
// shift, addend or bound from the quantisation parameter.
std::vector<int16_t> dequantiseBlock(std::vector<int16_t>& levels, const std::vector<int>* weights, int qP,
                                     int bitDepth, int log2Size) {
  const int count = static_cast<int>(levels.size());
  const int per = qP / 6;
  // The flat case passes bdShift - 4 because its constant weight of 16 is cancelled from the
  // shift. For level 10 at qP 0, 8 bits and 4x4, (10 * 40 + 1) >> 1 and (10 * 16 * 40 + 16) >> 5
  // both give 200.
  const int bdShift = bitDepth + log2Size - 5;
  // The kernel is chosen from the same values as the arguments below, and the two must agree: the
  // fifth argument is qP / 6 for the flat kernel, a rounding addend for the right shift and a
  // bound for the left shift.
  const DequantiseFn kernel = dequantiseKernel(table(), weights != nullptr, qP, bitDepth, log2Size);
  std::vector<int16_t> out(count);
  if (weights == nullptr) {
    kernel(out.data(), levels.data(), count, &kLevelScale[qP % 6], per, bdShift - 4);
    return out;
  }
  std::vector<uint16_t> factors(count);
  // The product fits uint16: the largest weight the tests draw gives 255 * 72 = 18360.
  for (int i = 0; i < count; ++i) factors[i] = static_cast<uint16_t>((*weights)[i] * kLevelScale[qP % 6]);
  // A net shift of exactly 0 belongs to the left-shift branch, since the addend would otherwise
  // need a shift by -1. At 8 bits, 4x4 and qP 12 the shift is 5 - 2 = 3 and the addend 4.
  if (bdShift - per > 0) {
    kernel(out.data(), levels.data(), count, factors.data(), 1 << (bdShift - per - 1), bdShift - per);
  } else {
    // The exponent is 17 minus the left shift, capped at 15. At 8 bits, 4x4 and qP 51 the shift is
    // 8 - 5 = 3 and the bound 1 << 14. A level that large times even the smallest factor, 40, is
    // far outside int16, so limiting levels there does not alter the saturated result.
    kernel(out.data(), levels.data(), count, factors.data(), 1 << std::min(15, bitDepth + log2Size - per + 12),
           per - bdShift);
  }
  return out;
}

TEST(DequantiseKernels, MatchTheScalingEquationForEveryQpSizeAndBitDepth) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> weight(1, 255);
  for (int bitDepth : kTransformBitDepths) {
    for (int log2Size = 2; log2Size <= 5; ++log2Size) {
      const int count = 1 << (2 * log2Size);
      // The range grows by six for each bit above 8: up to 51 at 8 bits and 87 at 14, which
      // reaches both the right and the left shifts.
      for (int qP = 0; qP <= 51 + 6 * (bitDepth - 8); ++qP) {
        for (bool scalingList : {false, true}) {
          SCOPED_TRACE(testing::Message() << "bit depth " << bitDepth << ", size " << (1 << log2Size) << ", qP "
                                          << qP << (scalingList ? ", scaling list" : ", flat"));
          // Weight 16 is the flat case, so the same reference equation serves with and without a
          // scaling list.
          std::vector<int> weights(count, 16);
          if (scalingList) {
            for (int& w : weights) w = weight(rng);
          }
          for (Spread spread : {Spread::Small, Spread::Wide, Spread::Extreme}) {
            std::vector<int16_t> levels = randomCoefficients(rng, count, spread);
            // The kernel clears the levels it reads, so the reference needs a copy taken
            // beforehand.
            const std::vector<int16_t> input = levels;
            const std::vector<int16_t> out =
                dequantiseBlock(levels, scalingList ? &weights : nullptr, qP, bitDepth, log2Size);
            for (int i = 0; i < count; ++i) {
              ASSERT_EQ(out[i], reference::dequantise(input[i], weights[i], qP, bitDepth, log2Size)) << i;
            }
            // The levels are left zero for the next unit.
            ASSERT_EQ(levels, std::vector<int16_t>(count, 0));
          }
        }
      }
    }
  }
}

TEST(DequantiseKernels, LeftShiftBoundKeepsEverySixteenBitLevelAtShiftZero) {
  std::vector<int16_t> levels = {-32768, -1, 0, 1, 32767, 100, -100, 5, 6, 7, 8, 9, 10, 11, 12, 13};
  const std::vector<int16_t> input = levels;
  const std::vector<uint16_t> factors(16, 1);
  std::vector<int16_t> out(16);
  // The table's array starts at the flat slot, so the index is relative to it. With factors of 1
  // and no shift, only the bound could change a level, and 1 << 15 has to let both -32768 and
  // 32767 through.
  table().dequantise[slot::kDequantScaledLeft - slot::kDequantFlat](out.data(), levels.data(), 16, factors.data(),
                                                                     1 << 15, 0);
  EXPECT_EQ(out, input);
  EXPECT_EQ(levels, std::vector<int16_t>(16, 0));
}

TEST(AddResidualKernels, ClipToTheSampleRangeInPlaceAndAtEverySize) {
  struct Case {
    int bitDepth;
    int prediction;
    int residual;
    int sample;
  };
  // The sums fall below, inside, exactly on and above the sample range. In the last case 16000 +
  // 32767 = 48767 does not fit int16; a wrapped sum would turn negative and clip to 0 instead of
  // 16383.
  const Case cases[] = {
      {8, 250, 10, 255}, {8, 250, -300, 0}, {8, 100, -5, 95},
      {10, 1000, 100, 1023}, {10, 3, -4, 0}, {12, 2048, 2047, 4095}, {14, 16000, 32767, 16383},
  };
  for (const Case& c : cases) {
    for (int log2Size = 2; log2Size <= 5; ++log2Size) {
      const int n = 1 << log2Size;
      const int stride = n + 5;  // prediction and destination are the same block of a wider picture
      const std::vector<int16_t> residual(n * n, static_cast<int16_t>(c.residual));
      std::vector<int> plane(n * stride, c.prediction);
      if (c.bitDepth == 8) {
        std::vector<uint8_t> p(plane.begin(), plane.end());
        addResidual8Kernel(table(), log2Size)(p.data(), stride, p.data(), stride, residual.data());
        std::copy(p.begin(), p.end(), plane.begin());
      } else {
        std::vector<uint16_t> p(plane.begin(), plane.end());
        addResidual16Kernel(table(), log2Size)(p.data(), stride, p.data(), stride, residual.data(),
                                               (1 << c.bitDepth) - 1);
        std::copy(p.begin(), p.end(), plane.begin());
      }
      for (int y = 0; y < n; ++y) {
        for (int x = 0; x < stride; ++x) {
          // The five columns to the right of the block must still hold the prediction.
          ASSERT_EQ(plane[y * stride + x], x < n ? c.sample : c.prediction) << c.bitDepth << " " << n;
        }
      }
    }
  }
}

}  // namespace
}  // namespace wqkhevc
