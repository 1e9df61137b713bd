// Our forward DCT, the square inverse DCTs and the range-limit table against
// the ones libjpeg-turbo itself exports, byte for byte.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "libqz/dct/fdct.h"
#include "libqz/dct/libjpeg_tables.h"
#include "libqz/dct/sample_range.h"
#include "libqz/dct/scaled_idct.h"
#include "libqz/tests/dct_test_support.h"

// libjpeg-turbo exports these without a public prototype. Built with its
// SIMD extensions, as Debian's is, its DCTELEM and its islow multiplier type
// are both short (checked below). Every buffer handed to them is twice the
// size a short-typed routine reads, so that a library built otherwise fails
// these tests instead of reading out of bounds.
extern "C" {
// Taken as void* so that the declaration does not fix the width of DCTELEM; with C linkage the
// parameter type is not part of the symbol, so this links either way.
void jpeg_fdct_islow(void* data);
using LibraryIdct = void (*)(j_decompress_ptr, jpeg_component_info*, JCOEFPTR, JSAMPARRAY, JDIMENSION);
void jpeg_idct_islow(j_decompress_ptr, jpeg_component_info*, JCOEFPTR, JSAMPARRAY, JDIMENSION);
void jpeg_idct_1x1(j_decompress_ptr, jpeg_component_info*, JCOEFPTR, JSAMPARRAY, JDIMENSION);
void jpeg_idct_2x2(j_decompress_ptr, jpeg_component_info*, JCOEFPTR, JSAMPARRAY, JDIMENSION);
void jpeg_idct_3x3(j_decompress_ptr, jpeg_component_info*, JCOEFPTR, JSAMPARRAY, JDIMENSION);
void jpeg_idct_4x4(j_decompress_ptr, jpeg_component_info*, JCOEFPTR, JSAMPARRAY, JDIMENSION);
void jpeg_idct_5x5(j_decompress_ptr, jpeg_component_info*, JCOEFPTR, JSAMPARRAY, JDIMENSION);
void jpeg_idct_6x6(j_decompress_ptr, jpeg_component_info*, JCOEFPTR, JSAMPARRAY, JDIMENSION);
void jpeg_idct_7x7(j_decompress_ptr, jpeg_component_info*, JCOEFPTR, JSAMPARRAY, JDIMENSION);
}

namespace qz {
namespace {

using dct_test::BlockSource;
using dct_test::StartedDecompressor;

// A library routine and its counterpart here, which must agree on the top left size x size samples
// of the output.
struct SquarePair {
  const char* name;
  LibraryIdct library;
  jreco_idct_fn ours;
  int size;
};

// The library's full-size transform goes by the name islow instead of 8x8, so the last row pairs
// differently named functions.
const SquarePair kSquarePairs[] = {
    {"1x1", jpeg_idct_1x1, jreco_idct_1x1, 1}, {"2x2", jpeg_idct_2x2, jreco_idct_2x2, 2},
    {"3x3", jpeg_idct_3x3, jreco_idct_3x3, 3}, {"4x4", jpeg_idct_4x4, jreco_idct_4x4, 4},
    {"5x5", jpeg_idct_5x5, jreco_idct_5x5, 5}, {"6x6", jpeg_idct_6x6, jreco_idct_6x6, 6},
    {"7x7", jpeg_idct_7x7, jreco_idct_7x7, 7}, {"8x8", jpeg_idct_islow, jreco_idct_8x8, 8},
};

// One block through both; the library reads short multipliers, ours ints.
::testing::AssertionResult same_samples(j_decompress_ptr cinfo, const SquarePair& pair, const std::int16_t* coefs,
                                        const std::int16_t* multipliers, const std::string& what) {
  std::array<std::int16_t, 128> library_multipliers{};
  std::copy(multipliers, multipliers + 64, library_multipliers.begin());
  jpeg_component_info component{};
  // The library finds its multipliers through the component, while ours takes them as an argument.
  // The array is local, so the component must not outlive this call.
  component.dct_table = library_multipliers.data();
  std::array<JCOEF, 128> library_coefs{};
  std::copy(coefs, coefs + 64, library_coefs.begin());
  JSAMPLE library_out[8][8] = {};
  JSAMPROW rows[8];
  for (int y = 0; y < 8; ++y) rows[y] = library_out[y];
  pair.library(cinfo, &component, library_coefs.data(), rows, 0);

  int our_multipliers[64];
  std::copy(multipliers, multipliers + 64, our_multipliers);
  std::uint8_t our_out[64] = {};
  // The stride of 8 holds for the smaller transforms too, which gives our output the same layout
  // as library_out: sample (x, y) of a 3x3 result is at y * 8 + x.
  pair.ours(our_multipliers, coefs, our_out, 8);

  // Only the samples that the transform produces are compared; the rest of both buffers is
  // padding.
  for (int y = 0; y < pair.size; ++y) {
    for (int x = 0; x < pair.size; ++x) {
      if (our_out[y * 8 + x] != library_out[y][x]) {
        // The samples are widened to int because a stream prints an 8-bit value as a character.
        return ::testing::AssertionFailure() << pair.name << " " << what << " at (" << x << ", " << y << "): ours "
                                             << int{our_out[y * 8 + x]} << ", library " << int{library_out[y][x]};
      }
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(LibjpegAbi, ForwardDctWorksInPlaceOnShorts) {
  std::array<std::int16_t, 128> data{};
  for (int i = 0; i < 64; ++i) data[static_cast<std::size_t>(i)] = 1;  // a flat block one above the centre
  // The library scales its output up by 8, so the first coefficient is the plain sum of the
  // samples, 64 x 1 = 64. A build with int elements would read two neighbouring ones as 65537 and
  // miss that value, so this test also proves the element width that the other tests assume.
  jpeg_fdct_islow(data.data());
  EXPECT_EQ(data[0], 64);
  for (int i = 1; i < 64; ++i) EXPECT_EQ(data[static_cast<std::size_t>(i)], 0) << i;
}

TEST(LibjpegMatch, ForwardDctGivesTheLibrarysCoefficients) {
  BlockSource source(11);
  std::vector<std::array<std::uint8_t, 64>> blocks;
  // Each pair fills the even and the odd cells of a checkerboard. Equal values give the flat
  // extremes, {0, 255} the strongest alternation, and {128, 127} the weakest one around the
  // centre, 0 and -1 after the level shift.
  const std::uint8_t fixed[][2] = {{0, 0}, {255, 255}, {0, 255}, {128, 127}};
  for (const auto& f : fixed) {
    std::array<std::uint8_t, 64> checkerboard;
    for (int i = 0; i < 64; ++i) checkerboard[static_cast<std::size_t>(i)] = ((i / 8 + i % 8) % 2) ? f[1] : f[0];
    blocks.push_back(checkerboard);
  }
  for (int n = 0; n < 20000; ++n) {
    std::array<std::uint8_t, 64> random;
    source.samples(random.data(), 64);
    blocks.push_back(random);
  }
  for (const auto& block : blocks) {
    std::array<std::int16_t, 128> library{};
    // The library expects samples already centred on zero, so 0 becomes -128 here. Ours gets the
    // raw samples with their stride and has to do that shift itself.
    for (int i = 0; i < 64; ++i) library[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(block[i] - 128);
    jpeg_fdct_islow(library.data());
    int ours[64];
    fdct_islow_8x8(block.data(), 8, ours);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(ours[i], library[static_cast<std::size_t>(i)]) << "coefficient " << i;
  }
}

TEST(LibjpegMatch, SquareInverseDctsGiveTheLibrarysSamples) {
  StartedDecompressor decompressor;
  BlockSource source(12);
  std::int16_t unit[64], coefs[64], multipliers[64];
  // Multipliers of 1 pass the coefficients through unchanged, for the blocks that are dequantised
  // already.
  std::fill(unit, unit + 64, std::int16_t{1});
  for (const SquarePair& pair : kSquarePairs) {
    for (int n = 0; n < 10000; ++n) {
      // Dequantised blocks, as the core decodes them.
      source.photo_like(coefs);
      ASSERT_TRUE(same_samples(decompressor.get(), pair, coefs, unit, "photo-like"));
      source.sparse(coefs);
      ASSERT_TRUE(same_samples(decompressor.get(), pair, coefs, unit, "sparse"));
      // Quantised blocks with ordinary tables, often driven out of range.
      for (int k = 0; k < 64; ++k) {
        // The products still fit a short here, at most 128 x 99 = 12672 in size for the first
        // coefficient and 20 x 99 = 1980 for the others, but their sum over a block can leave the
        // sample range.
        coefs[k] = static_cast<std::int16_t>(k == 0 ? source.uniform(-128, 127) : source.uniform(-20, 20));
        multipliers[k] = static_cast<std::int16_t>(source.uniform(1, 99));
      }
      ASSERT_TRUE(same_samples(decompressor.get(), pair, coefs, multipliers, "quantised"));
      // Corrupt input: any coefficient, any multiplier.
      source.any(coefs);
      // A product can now reach 32767 x 32767 = 1073676289, far more than 16 bits hold. The two
      // sides must agree even there, so a change to the width of our arithmetic can break this
      // case while the ordinary ones still pass.
      for (auto& m : multipliers) m = static_cast<std::int16_t>(source.uniform(1, 32767));
      ASSERT_TRUE(same_samples(decompressor.get(), pair, coefs, multipliers, "any"));
    }
  }
}

TEST(LibjpegMatch, ExtremeBlocksGiveTheLibrarysSamples) {
  StartedDecompressor decompressor;
  struct Pattern {
    const char* name;
    std::int16_t (*value)(int u, int v);
  };
  const Pattern patterns[] = {
      {"all +32767", [](int, int) -> std::int16_t { return 32767; }},
      {"all -32768", [](int, int) -> std::int16_t { return -32768; }},
      {"alternating rows", [](int, int v) -> std::int16_t { return v % 2 ? -32767 : 32767; }},
      {"checkerboard", [](int u, int v) -> std::int16_t { return (u + v) % 2 ? -32767 : 32767; }},
      {"DC only", [](int u, int v) -> std::int16_t { return u + v == 0 ? 32767 : 0; }},
  };
  // The same coefficients run from unscaled to overflowing a short: 32767 x 255 is already
  // 8355585.
  for (const std::int16_t multiplier : {std::int16_t{1}, std::int16_t{255}, std::int16_t{32767}}) {
    std::int16_t multipliers[64];
    std::fill(multipliers, multipliers + 64, multiplier);
    for (const Pattern& pattern : patterns) {
      std::int16_t coefs[64];
      // Coefficients lie in row order, so k % 8 is the horizontal frequency u and k / 8 the
      // vertical frequency v. Index 10, for example, is u = 2, v = 1.
      for (int k = 0; k < 64; ++k) coefs[k] = pattern.value(k % 8, k / 8);
      for (const SquarePair& pair : kSquarePairs) {
        // EXPECT rather than ASSERT lets the loops go on, so one run lists each failing
        // combination by names such as "DC only x255".
        EXPECT_TRUE(same_samples(decompressor.get(), pair, coefs, multipliers,
                                 std::string(pattern.name) + " x" + std::to_string(multiplier)));
      }
    }
  }
}

TEST(LibjpegTables, RangeLimitTableIsTheLibrarysOwn) {
  StartedDecompressor decompressor;
  j_decompress_ptr cinfo = decompressor.get();
  // sample_range_limit points inside its table so that negative indices work; stepping back by the
  // origin gives the first entry. The address is kept now because the call below replaces the
  // pointer in cinfo.
  const JSAMPLE* library = cinfo->sample_range_limit - kRangeLimitOrigin;
  for (int i = 0; i < kRangeLimitTableSize; ++i)
    ASSERT_EQ(kRangeLimitTable[static_cast<std::size_t>(i)], library[i]) << i;

  prepare_range_limit_table(cinfo);
  // Without a new pointer the comparison below would set the library's table against itself and
  // prove nothing.
  ASSERT_NE(cinfo->sample_range_limit - kRangeLimitOrigin, library);
  EXPECT_EQ(std::memcmp(cinfo->sample_range_limit - kRangeLimitOrigin, library, kRangeLimitTableSize), 0);
}

TEST(LibjpegTables, MultiplierTableCopiesTheComponentsQuantisationTable) {
  StartedDecompressor decompressor;
  j_decompress_ptr cinfo = decompressor.get();
  const int* multipliers = preprocess_quant_table(cinfo, 0);
  ASSERT_NE(multipliers, nullptr);
  EXPECT_EQ(cinfo->comp_info[0].dct_table, multipliers);
  const JQUANT_TBL* quant = cinfo->comp_info[0].quant_table;
  // quantval is in natural order, not zigzag, so equal indices mean the same frequency. The
  // entries are 16-bit there and int in our table.
  for (int k = 0; k < 64; ++k) EXPECT_EQ(multipliers[k], quant->quantval[k]) << k;
  EXPECT_GT(multipliers[63], 1) << "quality 50 quantises the highest frequency coarsely";

  // A component number that cannot be served gives null instead of a table.
  EXPECT_EQ(preprocess_quant_table(cinfo, 1), nullptr);
  EXPECT_EQ(preprocess_quant_table(cinfo, -1), nullptr);
}

}  // namespace
}  // namespace qz
