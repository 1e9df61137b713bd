// The sample adaptive offset kernels against the standard's per-sample
// equations: each edge class and the band offset over random blocks at 8, 10
// and 12 bits, where the plane around the block already holds other values
// (SAO has reached the blocks above and to the left) and only the supplied
// copies may serve as those neighbours.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "hevc/kernels/dsp_kernel_table.h"
#include "hevc/tests/loop_filter_reference.h"

namespace wqkhevc {
namespace {

constexpr int kSaoBitDepths[] = {8, 10, 12};

// The kernels' offset table from the categories' offsets.
std::array<int32_t, 5> edgeTable(const std::array<int, 4>& offsets) {
  return {offsets[0], offsets[1], 0, offsets[2], offsets[3]};
}

struct BlockCase {
  int width;
  int height;
  int eoClass;  // 4: band offset
};

template <typename Sample>
void checkBlock(std::mt19937& rng, int bitDepth, const BlockCase& c, bool flat) {
  SCOPED_TRACE(testing::Message() << "bit depth " << bitDepth << ", " << c.width << "x" << c.height << ", class "
                                  << c.eoClass);
  const int maxValue = (1 << bitDepth) - 1;
  // The block at (1, 1) of a plane one sample larger on every side.
  reference::Plane deblocked{c.width + 2, c.height + 2, {}};
  deblocked.samples.resize(static_cast<size_t>(deblocked.width) * deblocked.height);
  std::uniform_int_distribution<int> sample(0, maxValue);
  // Narrow ranges give ties (edge index 2), wide ones extremes to clip.
  std::uniform_int_distribution<int> near(-2, 2);
  const int centre = sample(rng);
  const bool smooth = rng() % 2 == 0;
  for (int& v : deblocked.samples) v = flat ? centre : smooth ? std::clamp(centre + near(rng), 0, maxValue) : sample(rng);
  const int range = 7 << std::max(0, bitDepth - 10);
  std::uniform_int_distribution<int> offset(-range, range);
  std::array<int, 4> offsets = {std::abs(offset(rng)), std::abs(offset(rng)), -std::abs(offset(rng)),
                                -std::abs(offset(rng))};
  const int bandPosition = static_cast<int>(rng() % 32);
  if (c.eoClass == 4) offsets = {offset(rng), offset(rng), offset(rng), offset(rng)};

  // What SAO gives inside the block, from the deblocked plane.
  std::vector<Sample> want(static_cast<size_t>(c.width) * c.height);
  for (int y = 0; y < c.height; ++y) {
    for (int x = 0; x < c.width; ++x) {
      want[y * c.width + x] = static_cast<Sample>(
          c.eoClass == 4 ? reference::saoBandSample(deblocked.at(x + 1, y + 1), bandPosition, offsets, bitDepth)
                         : reference::saoEdgeSample(deblocked, x + 1, y + 1, c.eoClass, offsets, bitDepth));
    }
  }

  // The picture as the kernel sees it: the row above and the column to the
  // left already changed, the deblocked values only in the copies.
  std::vector<Sample> plane(deblocked.samples.begin(), deblocked.samples.end());
  const int stride = deblocked.width;
  for (int x = 0; x < deblocked.width; ++x) plane[x] = static_cast<Sample>(maxValue - plane[x]);
  for (int y = 1; y < deblocked.height; ++y) plane[y * stride] = static_cast<Sample>(maxValue - plane[y * stride]);
  std::vector<Sample> rowAbove(deblocked.width), leftColumn(c.height + 1);
  for (int x = 0; x < deblocked.width; ++x) rowAbove[x] = static_cast<Sample>(deblocked.at(x, 0));
  for (int y = 0; y <= c.height; ++y) leftColumn[y] = static_cast<Sample>(deblocked.at(0, y + 1));
  std::vector<Sample> lastColumn(c.height, 0);
  Sample* block = plane.data() + stride + 1;
  const Sample* above = rowAbove.data() + 1;
  const std::array<int32_t, 5> table5 = edgeTable(offsets);
  const int32_t* edge = table5.data();
  const bool eight = sizeof(Sample) == 1;
  const DspKernelTable& t = dspKernels();
  const auto pick = [&](auto eightBit, auto sixteenBit) {
    if constexpr (sizeof(Sample) == 1) {
      return eightBit;
    } else {
      return sixteenBit;
    }
  };
  (void)eight;
  switch (c.eoClass) {
    case 0:
      pick(t.saoEdgeHorizontal8, t.saoEdgeHorizontal16)(block, edge, maxValue, leftColumn.data(), c.height, c.width,
                                                         stride, lastColumn.data());
      break;
    case 1:
      pick(t.saoEdgeVertical8, t.saoEdgeVertical16)(block, edge, maxValue, above, c.width, c.height, stride,
                                                     lastColumn.data());
      break;
    case 2:
      pick(t.saoEdge135_8, t.saoEdge135_16)(block, edge, maxValue, above, leftColumn.data(), c.height, c.width,
                                             stride, lastColumn.data());
      break;
    case 3:
      pick(t.saoEdge45_8, t.saoEdge45_16)(block, edge, maxValue, above, leftColumn.data(), c.height, c.width, stride,
                                           lastColumn.data());
      break;
    default: {
      int32_t bands[32] = {};
      for (int k = 0; k < 4; ++k) bands[(bandPosition + k) % 32] = offsets[k];
      pick(t.saoBand8, t.saoBand16)(block, bands, bitDepth, maxValue, c.width, c.height, stride, lastColumn.data());
    }
  }
  for (int y = 0; y < c.height; ++y) {
    for (int x = 0; x < c.width; ++x) {
      ASSERT_EQ(block[y * stride + x], want[y * c.width + x]) << "at " << x << ", " << y;
    }
    ASSERT_EQ(lastColumn[y], deblocked.at(c.width, y + 1)) << "last column " << y;
    // The sample right of the block is the plane's own.
    ASSERT_EQ(block[y * stride + c.width], deblocked.at(c.width + 1, y + 1));
  }
  for (int x = 1; x < deblocked.width; ++x) {
    ASSERT_EQ(plane[(deblocked.height - 1) * stride + x], deblocked.at(x, deblocked.height - 1)) << "row below";
  }
}

TEST(SaoKernels, EveryClassMatchesThePerSampleRule) {
  std::mt19937 rng(5);
  const int sizes[][2] = {{1, 1}, {2, 3}, {4, 4}, {8, 8}, {7, 16}, {16, 16}, {32, 32}, {64, 64}, {64, 13}, {3, 64}};
  for (int bitDepth : kSaoBitDepths) {
    for (int eoClass = 0; eoClass <= 4; ++eoClass) {
      for (const auto& size : sizes) {
        for (int round = 0; round < 12; ++round) {
          const BlockCase c{size[0], size[1], eoClass};
          if (bitDepth == 8) {
            checkBlock<uint8_t>(rng, 8, c, round == 0);
          } else {
            checkBlock<uint16_t>(rng, bitDepth, c, round == 0);
          }
          if (HasFatalFailure()) return;
        }
      }
    }
  }
}

TEST(SaoKernels, BandsAtTenBitsCoverTheRangeAndClip) {
  // 1023 lies in band 31, 0 in band 0; offsets push both past the range.
  std::array<uint16_t, 4> row = {1023, 0, 1000, 20};
  int32_t bands[32] = {};
  bands[31] = 7;
  bands[0] = -7;
  uint16_t last = 0;
  dspKernels().saoBand16(row.data(), bands, 10, 1023, 4, 1, 4, &last);
  EXPECT_EQ(row, (std::array<uint16_t, 4>{1023, 0, 1007, 13}));
  EXPECT_EQ(last, 20);
}

TEST(SaoKernels, BandOfASamplePastTheBitDepthStaysOnTheTable) {
  // 12-bit samples in a 10-bit block would name bands up to 127: they read
  // the 32-band table only, and come out clipped to the range.
  struct Case {
    uint16_t sample;
    uint16_t expected;
  };
  for (const Case c : {Case{4095, 1023}, Case{1024, 1023}, Case{1500, 1023}}) {
    SCOPED_TRACE(c.sample);
    std::array<uint16_t, 2> row = {c.sample, 512};
    int32_t bands[32] = {};
    bands[16] = -3;
    uint16_t last = 0;
    dspKernels().saoBand16(row.data(), bands, 10, 1023, 2, 1, 2, &last);
    EXPECT_EQ(row[0], c.expected);
    EXPECT_EQ(row[1], 509);
  }
}

}  // namespace
}  // namespace wqkhevc
