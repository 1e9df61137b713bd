// The forward DCT and the scaled inverse DCTs on their own: levels, the size
// pairs that exist, closeness to the exact transforms, and corrupt input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "libqz/dct/fdct.h"
#include "libqz/dct/scaled_idct.h"
#include "libqz/tests/dct_test_support.h"

namespace qz {
namespace {

using dct_test::BlockSource;
using dct_test::reference_idct;

// Output columns and rows per block, width first.
struct SizePair {
  int w;
  int h;
};

// Every square from 1 to 8 and every 2:1 shape in both orientations up to 8, 16 in all. The count
// of table entries in SizePairsWithoutATransformAreRefused must agree with this list, so a new
// transform means changing both.
const SizePair kDefinedPairs[] = {{1, 1}, {1, 2}, {2, 1}, {2, 2}, {2, 4}, {3, 3}, {3, 6}, {4, 2},
                                  {4, 4}, {4, 8}, {5, 5}, {6, 3}, {6, 6}, {7, 7}, {8, 4}, {8, 8}};

// Those that evaluate the top-left w x h coefficients exactly; 2x2 and 4x4
// are the pair-sum transforms, checked separately.
const SizePair kTopLeftPairs[] = {{1, 1}, {1, 2}, {2, 1}, {2, 4}, {3, 3}, {3, 6}, {4, 2},
                                  {4, 8}, {5, 5}, {6, 3}, {6, 6}, {7, 7}, {8, 4}, {8, 8}};

// Negative, so it lies outside the sample range of 0 to 255 and no decoded sample can be mistaken
// for it.
constexpr std::int16_t kUntouched = -7;

TEST(ScaledIdct, FlatBlocksKeepTheirLevelAtEverySize) {
  for (const SizePair& pair : kDefinedPairs) {
    for (const int level : {0, 1, 77, 128, 200, 255}) {
      std::int16_t coefs[64] = {};
      // The DC term is eight times the distance from mid-grey: level 200 gives 8 * 72 = 576, which
      // decodes to 128 + 576 / 8 = 200 at every output size.
      coefs[0] = static_cast<std::int16_t>(8 * (level - 128));
      std::int16_t pixels[64];
      std::fill(pixels, pixels + 64, kUntouched);
      ASSERT_EQ(jreco_idct_scale_IJG(pixels, coefs, pair.w, pair.h), 0) << pair.w << "x" << pair.h;
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
          // Rows stay 8 entries apart whatever the output size, and entries outside the w x h
          // corner must not be touched.
          const bool inside = x < pair.w && y < pair.h;
          EXPECT_EQ(pixels[y * 8 + x], inside ? level : kUntouched)
              << pair.w << "x" << pair.h << " level " << level << " at (" << x << ", " << y << ")";
        }
      }
    }
  }
}

TEST(ScaledIdct, SizePairsWithoutATransformAreRefused) {
  // Besides shapes with no transform, the list holds sizes of 0, -1 and 9, which have to be turned
  // away before they are used to index the table.
  const SizePair refused[] = {{5, 3}, {3, 5}, {8, 2}, {2, 8}, {8, 7}, {3, 1}, {0, 0}, {0, 1}, {-1, -1}, {9, 9}, {8, 9}};
  std::int16_t coefs[64] = {};
  coefs[0] = 80;
  for (const SizePair& pair : refused) {
    std::int16_t pixels[64];
    std::fill(pixels, pixels + 64, kUntouched);
    EXPECT_EQ(jreco_idct_scale_IJG(pixels, coefs, pair.w, pair.h), -1) << pair.w << "x" << pair.h;
    EXPECT_TRUE(std::all_of(pixels, pixels + 64, [](std::int16_t p) { return p == kUntouched; }));
    EXPECT_EQ(jreco_idct_for(pair.w, pair.h), nullptr);
  }
  // Counts the non-null table entries, so a transform added or dropped without updating the tests
  // shows up here.
  int defined = 0;
  for (const auto& row : method_ptr_2)
    defined += static_cast<int>(std::count_if(row, row + 8, [](auto f) { return f; }));
  EXPECT_EQ(defined, 16);
}

TEST(ScaledIdct, TopLeftTransformsStayWithinOneOfTheExactTransform) {
  // One generator runs through all pairs, so each pair sees different blocks while the run as a
  // whole stays repeatable.
  BlockSource source(21);
  for (const SizePair& pair : kTopLeftPairs) {
    for (int n = 0; n < 3000; ++n) {
      std::int16_t coefs[64];
      // Odd rounds use many small coefficients and even ones a few large ones, which can push
      // samples past 0 or 255 and so exercise the clamping too.
      if (n % 2) {
        source.photo_like(coefs);
      } else {
        source.sparse(coefs);
      }
      std::int16_t pixels[64];
      ASSERT_EQ(jreco_idct_scale_IJG(pixels, coefs, pair.w, pair.h), 0);
      const std::vector<int> exact = reference_idct(coefs, pair.w, pair.h);
      for (int y = 0; y < pair.h; ++y) {
        for (int x = 0; x < pair.w; ++x) {
          // The transform's rows are 8 apart while the reference is packed at the pair's width,
          // hence the two different indexes. The allowance of one covers fixed-point rounding.
          ASSERT_LE(std::abs(pixels[y * 8 + x] - exact[static_cast<std::size_t>(y * pair.w + x)]), 1)
              << pair.w << "x" << pair.h << " at (" << x << ", " << y << ")";
        }
      }
    }
  }
}

// The 2x2 and 4x4 transforms give the means of 4x4 and 2x2 groups of the
// exact 8x8 transform.
TEST(ScaledIdct, PairSumTransformsAverageTheFullTransform) {
  BlockSource source(22);
  for (const int size : {2, 4}) {
    // Full-size samples per output sample in each direction: 4 for the 2x2 output and 2 for the
    // 4x4 one. In the 4x4 case, output (1, 2) averages columns 2 and 3 of rows 4 and 5.
    const int group = 8 / size;
    for (int n = 0; n < 3000; ++n) {
      std::int16_t coefs[64];
      source.photo_like(coefs);
      std::int16_t pixels[64];
      ASSERT_EQ(jreco_idct_scale_IJG(pixels, coefs, size, size), 0);
      // The unrounded reference is averaged first and rounded once at the end, so rounding of
      // single samples does not use up the tolerance.
      const std::vector<double> full = dct_test::exact_idct(coefs, 8, 8);
      for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
          double sum = 0;
          for (int dy = 0; dy < group; ++dy) {
            for (int dx = 0; dx < group; ++dx)
              sum += full[static_cast<std::size_t>((y * group + dy) * 8 + x * group + dx)];
          }
          ASSERT_LE(std::abs(pixels[y * 8 + x] - dct_test::to_sample(sum / (group * group))), 1)
              << size << " at (" << x << ", " << y << ")";
        }
      }
    }
  }
}

TEST(ScaledIdct, FourByFourDownscalesASmoothBlock) {
  std::int16_t block[64];
  for (int y = 0; y < 8; ++y) {
    // The largest value is 40 + 63 + 35 + 24 = 162, so the block stays inside the sample range and
    // nothing clamps.
    for (int x = 0; x < 8; ++x) block[y * 8 + x] = static_cast<std::int16_t>(40 + 9 * x + 5 * y + (x * y) / 2);
  }
  std::int16_t coefs[64];
  // The forward coefficients go into the inverse unchanged, which also checks that the two
  // transforms agree on scale and level shift.
  jreco_fdct_IJG(coefs, block, 0, 8, 8);
  std::int16_t small[64];
  ASSERT_EQ(jreco_idct_scale_IJG(small, coefs, 4, 4), 0);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      const double mean = (block[(2 * y) * 8 + 2 * x] + block[(2 * y) * 8 + 2 * x + 1] +
                           block[(2 * y + 1) * 8 + 2 * x] + block[(2 * y + 1) * 8 + 2 * x + 1]) /
                          4.0;
      // The mean is kept as a fraction, so the limit is wider than one to leave room for the
      // rounding of both transforms.
      EXPECT_LE(std::abs(small[y * 8 + x] - mean), 1.5) << "at (" << x << ", " << y << ")";
    }
  }
}

TEST(ScaledIdct, MultipliersDequantiseEveryCoefficient) {
  BlockSource source(23);
  for (const SizePair& pair : kDefinedPairs) {
    const jreco_idct_fn transform = jreco_idct_for(pair.w, pair.h);
    for (int n = 0; n < 200; ++n) {
      std::int16_t quantised[64], dequantised[64];
      int multipliers[64];
      for (int k = 0; k < 64; ++k) {
        quantised[k] = static_cast<std::int16_t>(source.uniform(-12, 12));
        multipliers[k] = source.uniform(1, 30);
        // Products reach at most 12 * 30 = 360, so they fit 16 bits and both calls see the same
        // dequantised values.
        dequantised[k] = static_cast<std::int16_t>(quantised[k] * multipliers[k]);
      }
      std::uint8_t from_quantised[64] = {}, from_dequantised[64] = {};
      // Multiplying inside the transform must match multiplying beforehand exactly, since the
      // arithmetic after that step is the same. The last argument is the output stride.
      transform(multipliers, quantised, from_quantised, 8);
      transform(kUnitMultipliers, dequantised, from_dequantised, 8);
      for (int y = 0; y < pair.h; ++y) {
        for (int x = 0; x < pair.w; ++x) ASSERT_EQ(from_quantised[y * 8 + x], from_dequantised[y * 8 + x]);
      }
    }
  }
}

TEST(ScaledIdct, EightByEightBlockFormMatchesTheByteForm) {
  BlockSource source(24);
  for (int n = 0; n < 2000; ++n) {
    std::int16_t coefs[64];
    // Every third block takes coefficients from the full 16-bit range, so the two forms must also
    // agree on blocks far outside normal image data.
    if (n % 3 == 0) {
      source.any(coefs);
    } else {
      source.photo_like(coefs);
    }
    std::int16_t pixels[64];
    std::uint8_t bytes[64];
    jreco_idct_IJG(pixels, coefs);
    jreco_idct_8x8(kUnitMultipliers, coefs, bytes, 8);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(pixels[i], bytes[i]);
  }
}

TEST(ScaledIdct, CorruptCoefficientsStayWithinTheSampleRange) {
  BlockSource source(25);
  const std::int16_t extremes[] = {32767, -32768};
  for (const SizePair& pair : kDefinedPairs) {
    for (int n = 0; n < 300; ++n) {
      std::int16_t coefs[64];
      // The first two blocks set all 64 coefficients to the same extreme, so their terms add up at
      // the top left corner; the others are random over the full range.
      if (n < 2) {
        std::fill(coefs, coefs + 64, extremes[n]);
      } else {
        source.any(coefs);
      }
      std::int16_t pixels[64];
      ASSERT_EQ(jreco_idct_scale_IJG(pixels, coefs, pair.w, pair.h), 0);
      for (int y = 0; y < pair.h; ++y) {
        for (int x = 0; x < pair.w; ++x) ASSERT_TRUE(pixels[y * 8 + x] >= 0 && pixels[y * 8 + x] <= 255);
      }
    }
  }
}

TEST(ForwardDct, FlatBlocksGiveOnlyADcTerm) {
  struct Case {
    int level;
    int dc;
  };
  // The DC term is 8 * (level - 128), so 255 gives 8 * 127 = 1016 and mid-grey gives 0.
  const Case cases[] = {{128, 0}, {129, 8}, {127, -8}, {0, -1024}, {255, 1016}};
  for (const Case& c : cases) {
    std::int16_t pixels[64];
    std::fill(pixels, pixels + 64, static_cast<std::int16_t>(c.level));
    std::int16_t coefs[64];
    jreco_fdct_IJG(coefs, pixels, 0, 8, 8);
    EXPECT_EQ(coefs[0], c.dc) << c.level;
    EXPECT_TRUE(std::all_of(coefs + 1, coefs + 64, [](std::int16_t v) { return v == 0; })) << c.level;
  }
}

TEST(ForwardDct, ReadsOnlyTheLowByteOfEachPixel) {
  BlockSource source(26);
  std::int16_t plain[64], noisy[64];
  for (int i = 0; i < 64; ++i) {
    plain[i] = static_cast<std::int16_t>(source.uniform(0, 255));
    // Adding a multiple of 256 leaves the low byte as it was: 5 - 256 = -251 still ends in the
    // byte 5. The largest sum, 255 + 25600, fits 16 bits.
    noisy[i] = static_cast<std::int16_t>(plain[i] + 256 * source.uniform(-100, 100));
  }
  std::int16_t expected[64], got[64];
  jreco_fdct_IJG(expected, plain, 0, 8, 8);
  jreco_fdct_IJG(got, noisy, 0, 8, 8);
  EXPECT_TRUE(std::equal(expected, expected + 64, got));
}

// The descaled coefficients are the exact DCT's, rounded down at most by one.
TEST(ForwardDct, FollowsTheExactTransform) {
  BlockSource source(27);
  // The DCT's normalising factor for index 0; together with the division by 4 it makes a flat
  // block's DC term eight times its level.
  auto c = [](int k) { return k == 0 ? 1 / std::numbers::sqrt2 : 1.0; };
  for (int n = 0; n < 500; ++n) {
    std::int16_t pixels[64];
    for (auto& p : pixels) p = static_cast<std::int16_t>(source.uniform(0, 255));
    std::int16_t coefs[64];
    jreco_fdct_IJG(coefs, pixels, 0, 8, 8);
    for (int v = 0; v < 8; ++v) {
      for (int u = 0; u < 8; ++u) {
        double sum = 0;
        for (int y = 0; y < 8; ++y) {
          for (int x = 0; x < 8; ++x) {
            sum += (pixels[y * 8 + x] - 128) * std::cos((2 * x + 1) * u * std::numbers::pi / 16) *
                   std::cos((2 * y + 1) * v * std::numbers::pi / 16);
          }
        }
        const double exact = c(u) * c(v) * sum / 4;
        const double error = coefs[v * 8 + u] - exact;
        // The bounds are lopsided because descaling rounds towards minus infinity: 10.9 becomes 10
        // and -10.1 becomes -11, both an error of -0.9. Rounding towards zero would turn -10.9
        // into -10, an error of +0.9, and fail. The small margins are for fixed-point error.
        ASSERT_TRUE(error > -1.05 && error < 0.2)
            << "(" << u << ", " << v << ") " << coefs[v * 8 + u] << " vs " << exact;
      }
    }
  }
}

TEST(ForwardDct, TruncationKeepsTheTopLeftCorner) {
  struct Case {
    int truncate;
    int cols;
    int rows;
    int kept_cols;
    int kept_rows;
  };
  // With truncate at 0 the counts are ignored. Otherwise they are limited to 0 to 8, so 12 acts as
  // 8 and -3 as 0, and a zero in either direction clears the whole block.
  const Case cases[] = {
      {0, 1, 1, 8, 8}, {1, 8, 8, 8, 8},  {1, 3, 2, 3, 2}, {1, 1, 1, 1, 1},
      {1, 0, 5, 0, 0}, {1, -3, 5, 0, 0}, {1, 5, 0, 0, 0}, {1, 12, 3, 8, 3},
  };
  BlockSource source(28);
  std::int16_t pixels[64];
  for (auto& p : pixels) p = static_cast<std::int16_t>(source.uniform(0, 255));
  std::int16_t full[64];
  jreco_fdct_IJG(full, pixels, 0, 8, 8);
  for (const Case& c : cases) {
    std::int16_t coefs[64];
    jreco_fdct_IJG(coefs, pixels, c.truncate, c.cols, c.rows);
    for (int k = 0; k < 64; ++k) {
      // k % 8 is the column and k / 8 the row. With 3 columns and 2 rows kept, coefficient 10
      // (column 2, row 1) survives and 17 (column 1, row 2) is zeroed.
      const bool kept = k % 8 < c.kept_cols && k / 8 < c.kept_rows;
      EXPECT_EQ(coefs[k], kept ? full[k] : 0) << "cols " << c.cols << " rows " << c.rows << " coefficient " << k;
    }
  }
}

}  // namespace
}  // namespace qz
