/*
 * Scores how drawn-looking a tile is and turns that into the tile's target and STP flag. classify
 * adds three terms, each from 0 to 1: how far the commonest level dominates, how many levels fall
 * below the mean count for each one that reaches it, and how many near-equal neighbourhoods are
 * exactly flat. countNeighbours supplies the counts for the last term, one row at a time. process
 * runs classify on the source luma and combines the result with the picture's Config, which must
 * be filled in beforehand.
 */
#include "libqz/algo/synthetic_classifier.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace ZarvoAlgo {
namespace {

// Of the interior samples of a row (columns 1 to width - 2), how many differ
// from each of their four neighbours by less than 6, and by nothing.
struct NeighbourCounts {
  long near = 0;
  long flat = 0;
};

using Bytes16 = std::uint8_t __attribute__((vector_size(16)));

[[gnu::always_inline]] inline Bytes16 load16(const std::uint8_t* p) {
  Bytes16 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The lanes are unsigned, so the smaller is taken from the larger: 3 and 254 give 251, where 3 -
// 254 would wrap to 5 and pass as near.
[[gnu::always_inline]] inline Bytes16 absoluteDifference(const Bytes16& a, const Bytes16& b) {
  return (a > b ? a : b) - (a < b ? a : b);
}

__attribute__((target_clones("avx2", "default"))) NeighbourCounts countNeighbours(const std::uint8_t* above,
                                                                                   const std::uint8_t* row,
                                                                                   const std::uint8_t* below,
                                                                                   int width) {
  NeighbourCounts counts;
  int x = 1;
  // Sixteen samples at a time; each lane counts at most 255 rounds.
  while (x + 16 + 1 <= width) {
    Bytes16 nearLanes{}, flatLanes{};
    // The load at x + 1 reaches column x + 16, which must still lie in the row: width 18 allows
    // one round, width 17 none, and the scalar loop below takes what is left.
    for (int round = 0; round < 255 && x + 16 + 1 <= width; ++round, x += 16) {
      const Bytes16 s = load16(row + x);
      Bytes16 d = absoluteDifference(s, load16(row + x - 1));
      Bytes16 e = absoluteDifference(s, load16(row + x + 1));
      // d keeps the largest difference so far, so one comparison at the end covers all four
      // neighbours.
      d = d > e ? d : e;
      e = absoluteDifference(s, load16(above + x));
      d = d > e ? d : e;
      e = absoluteDifference(s, load16(below + x));
      d = d > e ? d : e;
      // A true comparison is all ones: subtracting it adds one.
      nearLanes -= reinterpret_cast<Bytes16>(d < 6);
      flatLanes -= reinterpret_cast<Bytes16>(d == 0);
    }
    for (int lane = 0; lane < 16; ++lane) {
      counts.near += nearLanes[lane];
      counts.flat += flatLanes[lane];
    }
  }
  for (; x + 1 < width; ++x) {
    const int s = row[x];
    const int d = std::max({std::abs(s - row[x - 1]), std::abs(s - row[x + 1]), std::abs(s - above[x]),
                            std::abs(s - below[x])});
    if (d < 6) ++counts.near;
    if (d == 0) ++counts.flat;
  }
  return counts;
}

}  // namespace

template <typename T>
double SyntheticClassifier<T>::classify(const T* tile, int width, int height, int stride) {
  static_assert(sizeof(T) == 1, "the histogram has one bin per 8-bit value");
  if (width <= 0 || height <= 0) return 0;

  // Few levels that each cover much of the tile. Four partial histograms
  // keep runs of equal samples from waiting on one counter.
  std::array<std::array<std::uint32_t, 256>, 4> partial{};
  for (int y = 0; y < height; ++y) {
    const T* row = tile + static_cast<std::ptrdiff_t>(y) * stride;
    int x = 0;
    for (; x + 4 <= width; x += 4) {
      ++partial[0][static_cast<std::uint8_t>(row[x])];
      ++partial[1][static_cast<std::uint8_t>(row[x + 1])];
      ++partial[2][static_cast<std::uint8_t>(row[x + 2])];
      ++partial[3][static_cast<std::uint8_t>(row[x + 3])];
    }
    for (; x < width; ++x) ++partial[0][static_cast<std::uint8_t>(row[x])];
  }
  std::array<long, 256> histogram{};
  for (std::size_t v = 0; v < 256; ++v) histogram[v] = long{partial[0][v]} + partial[1][v] + partial[2][v] + partial[3][v];
  const double total = static_cast<double>(width) * height;
  long peak = 0;
  long repeatedSum = 0;
  int repeated = 0;
  for (long count : histogram) {
    peak = std::max(peak, count);
    if (count >= 2) {
      repeatedSum += count;
      ++repeated;
    }
  }
  // With no repeated level the mean is 0 and every bin lands in above. Otherwise the largest count
  // reaches the mean, so above is at least 1 and the division in the result is defined.
  const double mean = repeated ? static_cast<double>(repeatedSum) / repeated : 0.0;
  int below = 0;
  int above = 0;
  for (long count : histogram) (count < mean ? below : above) += 1;

  // Many samples exactly equal to all four neighbours among those close to them.
  double flatness = -0.5;
  if (width >= 3 && height >= 3) {
    long near = 0;
    long flat = 0;
    for (int y = 1; y + 1 < height; ++y) {
      const std::uint8_t* row = reinterpret_cast<const std::uint8_t*>(tile) + static_cast<std::ptrdiff_t>(y) * stride;
      const NeighbourCounts counts = countNeighbours(row - stride, row, row + stride, width);
      near += counts.near;
      flat += counts.flat;
    }
    // Flat samples are also near, so flatness is at most 0.5: 750 flat of 1000 near give 0.25,
    // worth 0.5 in the sum.
    if (near > 0) flatness = static_cast<double>(flat) / near - 0.5;
  }

  // In a 64x64 tile an even share is 4096 / 256 = 16 samples, so a peak of 800 is 50 shares and
  // adds (50 - 20) / 60 = 0.5.
  return std::clamp(peak / (total / 256) - 20, 0.0, 60.0) / 60 +
         std::clamp(static_cast<double>(below) / above - 1.5, 0.0, 40.0) / 40 + 2 * std::clamp(flatness, 0.0, 0.5);
}

template class SyntheticClassifier<unsigned char>;

}  // namespace ZarvoAlgo

namespace Algo {

void SyntheticClassifier::process(Tile& tile) const {
  const Picture::Config& config = tile.picture().context<Picture::Config>();
  Context& context = tile.context<Context>();
  if (options_.stc < 1 || std::min(tile.width(), tile.height()) < 32) {
    context.skipped = true;
    context.target = config.qualTHR;
    return;
  }
  context.skipped = false;
  const double v = ZarvoAlgo::SyntheticClassifier<unsigned char>::classify(tile.origY(), tile.width(), tile.height(),
                                                                           tile.stride());
  // Grows with the square, from 0 at v = 0.6 to 0.2 at v = 2: v = 1.3 gives 0.5 * 0.5 * 0.2 =
  // 0.05.
  const double penalty = v > 0.6 ? ((std::min(v, 2.0) - 0.6) / 1.4) * ((std::min(v, 2.0) - 0.6) / 1.4) * 0.2 : 0.0;
  // Classifying without raising keeps the picture's target.
  context.target = options_.stc == 2 ? std::min(config.qualTHR + penalty, 0.9) : config.qualTHR;
  // Tiles::setTileSize sets STPperTile for stp 2 but clears it when ats would give tiles under 32
  // pixels; op_stp then decides for the whole picture.
  if (config.STPperTile == 1)
    context.STP = v > config.STPThreshold ? 1 : 0;
  else
    context.STP = config.op_stp;
}

}  // namespace Algo
