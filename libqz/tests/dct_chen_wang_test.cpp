// The core's own Chen-Wang inverse DCT, and its clipping table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "libqz/dct/chen_wang_idct.h"
#include "libqz/tests/dct_test_support.h"

namespace qz {
namespace {

using dct_test::BlockSource;

TEST(ChenWangIdct, DcOnlyBlocksBecomeFlat) {
  struct Case {
    int dc;
    int sample;
  };
  const Case cases[] = {{0, 128},   {8, 129},    {512, 192},  {-8, 127},    {4, 129},
                        {-1024, 0}, {1016, 255}, {1023, 255}, {32767, 255}, {-32768, 0}};
  for (const Case& c : cases) {
    std::int16_t block[64] = {};
    block[0] = static_cast<std::int16_t>(c.dc);
    idct(block);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(block[i], c.sample) << "DC " << c.dc << " sample " << i;
  }
}

TEST(ChenWangIdct, StaysWithinOneOfTheExactTransform) {
  BlockSource source(31);
  for (int n = 0; n < 20000; ++n) {
    std::int16_t block[64];
    if (n % 2) {
      source.photo_like(block);
    } else {
      source.sparse(block);
    }
    const std::vector<int> exact = dct_test::reference_idct(block, 8, 8);
    idct(block);
    for (int i = 0; i < 64; ++i) ASSERT_LE(std::abs(block[i] - exact[static_cast<std::size_t>(i)]), 1) << i;
  }
}

// Coefficients no real JPEG holds drive the transform's results far past
// the clipping table; they must clamp, never read outside it.
TEST(ChenWangIdct, ExtremeCoefficientsClampToTheSampleRange) {
  struct Pattern {
    const char* name;
    std::int16_t (*value)(int u, int v);
  };
  const Pattern patterns[] = {
      {"all +32767", [](int, int) -> std::int16_t { return 32767; }},
      {"all -32768", [](int, int) -> std::int16_t { return -32768; }},
      {"alternating rows", [](int, int v) -> std::int16_t { return v % 2 ? -32768 : 32767; }},
      {"alternating columns", [](int u, int) -> std::int16_t { return u % 2 ? -32768 : 32767; }},
      {"checkerboard", [](int u, int v) -> std::int16_t { return (u + v) % 2 ? -32768 : 32767; }},
      {"odd terms only", [](int u, int v) -> std::int16_t { return (u % 2 || v % 2) ? 32767 : 0; }},
  };
  for (const Pattern& pattern : patterns) {
    std::int16_t block[64];
    for (int k = 0; k < 64; ++k) block[k] = pattern.value(k % 8, k / 8);
    idct(block);
    for (int i = 0; i < 64; ++i) ASSERT_TRUE(block[i] >= 0 && block[i] <= 255) << pattern.name << " " << i;
  }
  BlockSource source(32);
  for (int n = 0; n < 20000; ++n) {
    std::int16_t block[64];
    source.any(block);
    idct(block);
    for (int i = 0; i < 64; ++i) ASSERT_TRUE(block[i] >= 0 && block[i] <= 255) << i;
  }
}

// The eight-lane transform gives, for every block, exactly the samples of
// the transform computed one value at a time: blocks like a photograph's,
// sparse ones, ones of any 16-bit values (which take the one-at-a-time road
// where the lanes' int products would not hold), and blocks that bring a
// rotation's sum right to the edge of what an int product holds.
TEST(ChenWangIdct, EightLanesGiveTheSamplesOfOneAtATime) {
  using Fill = void (*)(BlockSource&, std::int16_t*);
  struct Kind {
    const char* name;
    Fill fill;
  };
  const Kind kinds[] = {
      {"photo-like", [](BlockSource& s, std::int16_t* b) { s.photo_like(b); }},
      {"sparse", [](BlockSource& s, std::int16_t* b) { s.sparse(b); }},
      {"any", [](BlockSource& s, std::int16_t* b) { s.any(b); }},
      // Odd terms of one row or column only, scaled so that the rotation's
      // sum walks across the limit of the lanes.
      {"rotation edge",
       [](BlockSource& s, std::int16_t* b) {
         std::int16_t raw[64];
         s.any(raw);
         std::fill(b, b + 64, std::int16_t{0});
         const int scale = 1 + static_cast<int>(static_cast<std::uint16_t>(raw[0]) % 32);
         for (int k : {1, 3, 5, 7}) b[k] = static_cast<std::int16_t>(raw[k] / scale);
         for (int k : {8, 24, 40, 56}) b[k] = static_cast<std::int16_t>(raw[k] / scale);
       }},
  };
  BlockSource source(77);
  for (const Kind& kind : kinds)
    for (int n = 0; n < 20000; ++n) {
      std::int16_t block[64];
      kind.fill(source, block);
      std::int16_t expected[64];
      std::copy(block, block + 64, expected);
      idct_one_at_a_time(expected);
      idct(block);
      ASSERT_TRUE(std::equal(block, block + 64, expected)) << kind.name << " block " << n;
    }
}

TEST(ChenWangIdct, ClipTableLevelShiftsAndClamps) {
  for (int k = 0; k < kIdctClipTableSize; ++k) {
    EXPECT_EQ(kIdctClipTable[static_cast<std::size_t>(k)], std::clamp(k - 127, 0, 255)) << k;
  }
  for (const int v : {-1000000, -129, -128, -127, 0, 1, 127, 128, 256, 257, 1000000}) {
    EXPECT_EQ(idct_clip(v), std::clamp(v + 128, 0, 255)) << v;
  }
}

}  // namespace
}  // namespace qz
