// The block-matching table: present from start-up, and each entry on small
// fixtures whose results are worked out by hand, empty blocks included; the
// level mapping with an empty input range must not divide by zero.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "hevc/blockmatch/block_match_table.h"

namespace wqkhevc {
namespace {

const BlockMatchKernelTable& table() { return *blockMatchKernels(); }

TEST(BlockMatchTable, IsBuiltBeforeTheTestsRunWithEveryEntry) {
  ASSERT_NE(blockMatchKernels(), nullptr);
  void (*entries[20])();
  std::memcpy(entries, blockMatchKernels(), sizeof(entries));
  for (int i = 0; i < 20; ++i) EXPECT_NE(entries[i], nullptr) << "entry " << i;
  table().nothing();
}

TEST(BlockMatchTable, DifferencesOfSmallBlocks) {
  const std::vector<uint8_t> a = {10, 20, 30, 40, 50, 60}, b = {12, 20, 27, 40, 50, 66};
  // 3 x 2 blocks with strides 3: |d| = 2, 0, 3 / 0, 0, 6.
  EXPECT_EQ(table().sad8(a.data(), 3, b.data(), 3, 3, 2), 11u);
  EXPECT_EQ(table().ssd8(a.data(), 3, b.data(), 3, 3, 2), 4u + 9 + 36);
  EXPECT_EQ(table().sad8(a.data(), 3, b.data(), 3, 0, 2), 0u);
  EXPECT_EQ(table().ssd8(a.data(), 3, b.data(), 3, 3, 0), 0u);
  const std::vector<uint16_t> c = {1000, 0, 0, 0}, d = {0, 1000, 0, 4};
  EXPECT_EQ(table().sad16(c.data(), 2, d.data(), 2, 2, 2, 2), 2004u >> 2);
  // Row sums 2000000 and 16, each shifted by 2 x 1.
  EXPECT_EQ(table().ssd16(c.data(), 2, d.data(), 2, 2, 2, 1), 500000u + 4);
  EXPECT_EQ(table().sad16(c.data(), 2, d.data(), 2, 2, 0, 0), 0u);
}

TEST(BlockMatchTable, TransformedDifferencesOf16x16Blocks) {
  std::vector<uint8_t> a(16 * 20, 100), b(16 * 20, 97);
  // A constant difference of 3: each 2x2 gives 12, each 4x4 48, each 8x8 192.
  EXPECT_EQ(table().sad16x16(a.data(), 20, b.data(), 20), 768u);
  EXPECT_EQ(table().satd16x16By2(a.data(), 20, b.data(), 20), 64u * 12);
  EXPECT_EQ(table().satd16x16By4(a.data(), 20, b.data(), 20), (16u * 48 + 1) >> 1);
  EXPECT_EQ(table().satd16x16By8(a.data(), 20, b.data(), 20), 4u * ((192 + 2) >> 2));
  // One difference of 5 spreads over every coefficient of its transform.
  std::vector<uint8_t> c(16 * 16, 50), e(16 * 16, 50);
  c[5 * 16 + 9] = 55;
  EXPECT_EQ(table().satd16x16By2(c.data(), 16, e.data(), 16), 20u);
  EXPECT_EQ(table().satd16x16By4(c.data(), 16, e.data(), 16), 40u);
  EXPECT_EQ(table().satd16x16By8(c.data(), 16, e.data(), 16), 80u);
}

TEST(BlockMatchTable, MeanAndVariance) {
  const uint8_t bytes[] = {1, 2, 9, 3, 4, 9};
  uint32_t variance = 99;
  // 2 x 2 of 1, 2, 3, 4: mean 2.5 (80 in 32nds), 30 / 4 - (6400 >> 10) = 1.
  EXPECT_EQ(table().meanVariance(bytes, 3, 2, 2, 1, &variance), 80u);
  EXPECT_EQ(variance, 1u);
  const uint16_t words[] = {1000, 1000, 1000, 1000};
  EXPECT_EQ(table().meanVariance(words, 2, 2, 2, 2, &variance), 32000u);
  EXPECT_EQ(variance, 0u);
  variance = 99;
  EXPECT_EQ(table().meanVariance(bytes, 3, 0, 2, 1, &variance), 0u);
  EXPECT_EQ(variance, 0u);
}

TEST(BlockMatchTable, GradientStatisticsOfARamp) {
  // p(x, y) = 3x: gx = 6, gy = 0 at every interior sample.
  std::vector<uint8_t> ramp(32 * 32);
  std::vector<uint16_t> ramp16(32 * 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) ramp[y * 32 + x] = static_cast<uint8_t>(3 * x), ramp16[y * 32 + x] = 3 * x;
  const GradientStats one = table().gradient8(ramp.data(), 32, 8, 8);
  EXPECT_EQ(one.xx, 36 * 36);
  EXPECT_EQ(one.xy, 0);
  EXPECT_EQ(one.yy, 0);
  EXPECT_EQ(table().gradient8(ramp.data(), 32, 0, 8).xx, 0);
  std::vector<GradientStats> regions(4);
  table().gradientRegion8(ramp.data(), 32, 32, 32, regions.data());
  for (const GradientStats& s : regions) EXPECT_EQ(s.xx, 4 * 36 * 36);
  GradientStats quarters[4];
  EXPECT_EQ(table().gradient16x16(ramp.data(), 32, 8, quarters).xx, 4 * 36 * 36);
  EXPECT_EQ(quarters[3].xx, 36 * 36);
  EXPECT_EQ(table().gradient16x16(ramp.data(), 32, 16, quarters).xx, 14 * 14 * 36);
  EXPECT_EQ(table().gradient16(ramp16.data(), 32, 8, 8).xx, 36 * 36);
  std::vector<GradientStats> blocks(16);
  table().gradientRegion16(ramp16.data(), 32, 32, 32, 1, blocks.data());
  EXPECT_EQ(blocks[15].xx, (36 * 36 + 2) >> 2);
}

TEST(BlockMatchTable, LevelMappingWithoutDividingByZero) {
  const uint8_t in[] = {0, 5, 10, 11, 60, 120, 255};
  uint8_t out[7];
  // (256 / 100)(x - 10) + 0.5, clipped.
  table().levelMap8(in, out, 7, 100, 10, 8);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 7), (std::vector<uint8_t>{0, 0, 0, 3, 128, 255, 255}));
  // a = 2^c: a plain shift of the level.
  table().levelMap8(in, out, 7, 16, 10, 4);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 7), (std::vector<uint8_t>{0, 0, 0, 1, 50, 110, 245}));
  // An empty input range is a step at b.
  table().levelMap8(in, out, 7, 0, 10, 8);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 7), (std::vector<uint8_t>{0, 0, 0, 255, 255, 255, 255}));
  const uint16_t words[] = {0, 600, 1023};
  uint16_t mapped[3];
  table().levelMap16(words, mapped, 3, 0, 500, 10, 1023);
  EXPECT_EQ(std::vector<uint16_t>(mapped, mapped + 3), (std::vector<uint16_t>{0, 1023, 1023}));
  table().levelMap16(words, mapped, 3, 512, 0, 10, 1023);
  EXPECT_EQ(std::vector<uint16_t>(mapped, mapped + 3), (std::vector<uint16_t>{0, 1023, 1023}));
}

TEST(BlockMatchTable, DownscaleActivityAndAngularPrediction) {
  std::vector<uint8_t> flat(32 * 16, 77), small(8 * 4, 0);
  table().downscale4(flat.data(), 32, 32, 16, small.data(), 8);
  EXPECT_EQ(small, std::vector<uint8_t>(8 * 4, 77));
  // Activity of a flat block with a flat border is 0, and the output is 0.
  std::vector<uint8_t> area(17 * 17, 40);
  uint32_t out = 5;
  EXPECT_EQ(table().activity16x16(area.data() + 17 + 1, 17, &out), 0u);
  EXPECT_EQ(out, 0u);
  area[17 + 1] = 50;  // |50 - 40|
  EXPECT_EQ(table().activity16x16(area.data() + 17 + 1, 17, &out), 10u);
  // Angle 0 repeats the reference row; angle 32 shifts it by one per row;
  // angle 16 averages neighbours on the first row.
  std::vector<uint8_t> ref(64);
  for (int i = 0; i < 64; ++i) ref[i] = static_cast<uint8_t>(4 * i);
  std::vector<uint8_t> pred(16 * 16);
  table().angular16x16(ref.data() + 16, 0, pred.data(), 16);
  EXPECT_EQ(pred[5 * 16 + 3], ref[16 + 3 + 1]);
  table().angular16x16(ref.data() + 16, 32, pred.data(), 16);
  EXPECT_EQ(pred[5 * 16 + 3], ref[16 + 3 + 6 + 1]);
  table().angular16x16(ref.data() + 16, 16, pred.data(), 16);
  EXPECT_EQ(pred[0], (ref[16 + 1] + ref[16 + 2] + 1) / 2);
}

}  // namespace
}  // namespace wqkhevc
