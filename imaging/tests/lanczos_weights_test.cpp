#include "imaging/lanczos_weights.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

namespace kestrova {
namespace {

TEST(Lanczos3, HasItsKnownShape) {
  EXPECT_DOUBLE_EQ(lanczos3(0.0), 1.0);
  for (double zero : {1.0, 2.0, 3.0, 3.5, 100.0}) {
    EXPECT_NEAR(lanczos3(zero), 0.0, 1e-12) << zero;
    EXPECT_NEAR(lanczos3(-zero), 0.0, 1e-12) << zero;
  }
  // 3 sin(pi/2) sin(pi/6) / (pi/2)^2
  EXPECT_NEAR(lanczos3(0.5), 6.0 / (M_PI * M_PI), 1e-12);
  EXPECT_DOUBLE_EQ(lanczos3(-1.3), lanczos3(1.3));
  EXPECT_LT(lanczos3(1.5), 0.0);  // the first negative lobe
  EXPECT_GT(lanczos3(2.5), 0.0);
}

// The fixed-point passes rely on these bounds: weights that add up to one
// exactly, and absolute weights that stay below two, which keeps every
// 16-bit intermediate times its weights inside 32 bits.
TEST(Lanczos3AxisWeights, StayWithinTheArithmeticsBounds) {
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> lengths = {
      {1, 7}, {2, 3}, {3, 2}, {7, 1}, {100, 101}, {101, 100}, {512, 341}, {4000, 500}, {6000, 16}, {33, 4096},
      {65535, 3}};
  for (const auto& [src, dst] : lengths) {
    SCOPED_TRACE(testing::Message() << src << " -> " << dst);
    const AxisWeights table = lanczos3_axis_weights(src, dst);
    ASSERT_EQ(table.first.size(), dst);
    for (std::uint32_t i = 0; i < dst; ++i) {
      ASSERT_GE(table.count[i], 1u);
      ASSERT_LE(table.count[i], table.stride);
      ASSERT_LE(std::uint64_t{table.first[i]} + table.count[i], src);
      long sum = 0;
      long magnitude = 0;
      for (std::uint32_t k = 0; k < table.count[i]; ++k) {
        sum += table.of(i)[k];
        magnitude += std::labs(table.of(i)[k]);
      }
      ASSERT_EQ(sum, 1L << kWeightBits) << "output " << i;
      ASSERT_LT(magnitude, 2L << kWeightBits) << "output " << i;
    }
  }
}

TEST(Lanczos3AxisWeights, ShrinkingReachesEverySourceSample) {
  // 8 to 1: each output sample spans 48 source samples, and none is skipped.
  const AxisWeights table = lanczos3_axis_weights(4000, 500);
  std::vector<bool> used(4000);
  for (std::uint32_t i = 0; i < 500; ++i) {
    if (i >= 3 && i < 497) {
      EXPECT_GE(table.count[i], 40u) << i;  // the outermost lose the taps beyond the edge
    }
    for (std::uint32_t k = 0; k < table.count[i]; ++k) used[table.first[i] + k] = true;
  }
  for (std::size_t j = 0; j < used.size(); ++j) ASSERT_TRUE(used[j]) << j;
}

}  // namespace
}  // namespace kestrova
