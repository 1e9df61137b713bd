/*
 * Rates how smooth a picture is by averaging the flatness of square regions of small blocks. Each
 * region is scored from its block deviations, taken from the variance map when its dimensions
 * match the plane and computed from the samples otherwise. Region rows with a dark band add
 * nothing, and the flattest region earns a bonus before the result is stretched to 0 to 1.
 */
#include "libqz/algo/smoothness.h"

#include <algorithm>

#include "libqz/algo/variance.h"

namespace ZarvoAlgo {

template <typename T>
bool Smoothness<T>::bandIsLit(const T* band, int width, int stride) const {
  for (int y = 0; y < blockSide_; ++y) {
    const T* row = band + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x)
      if (row[x] >= brightness_) return true;
  }
  return false;
}

template <typename T>
std::pair<double, double> Smoothness<T>::calc(const T* plane, int width, int height, int stride,
                                              const float* blockMap, bool normalise) const {
  // Both sides are divisors below, so neither may be zero.
  if (blockSide_ <= 0 || regionBlocks_ <= 0) return {0.0, 0.0};
  const int blocksAcross = std::max(width, 0) / blockSide_;
  const int blocksDown = std::max(height, 0) / blockSide_;
  // Counts whole regions only; leftover blocks at the right and bottom are not measured. At sides
  // 4 and 16, 1000 by 700 samples give 250 by 175 blocks and 15 by 10 regions.
  const long regions = static_cast<long>(blocksAcross / regionBlocks_) * (blocksDown / regionBlocks_);
  if (regions == 0) return {0.0, 0.0};

  const double regionArea = static_cast<double>(regionBlocks_) * regionBlocks_;
  double total = 0;
  double largest = 0;
  for (int r = 0; r + regionBlocks_ <= blocksDown; r += regionBlocks_) {
    bool lit = true;
    for (int k = 0; k < regionBlocks_ && lit; ++k)
      lit = bandIsLit(plane + static_cast<std::ptrdiff_t>(r + k) * blockSide_ * stride, width, stride);
    // A skipped row still counts in regions, so it lowers the average.
    if (!lit) continue;
    for (int c = 0; c + regionBlocks_ <= blocksAcross; c += regionBlocks_) {
      double sum = 0;
      for (int by = r; by < r + regionBlocks_; ++by)
        for (int bx = c; bx < c + regionBlocks_; ++bx) {
          if (blockMap) {
            sum += blockMap[static_cast<std::size_t>(by) * blocksAcross + bx];
          } else {
            const T* block = plane + static_cast<std::ptrdiff_t>(by) * blockSide_ * stride + bx * blockSide_;
            sum += Algo::Variance::calc(block, blockSide_, stride);
          }
        }
      const double flatness = std::clamp(1 - sum / regionArea, 0.0, 1.0);
      total += flatness;
      largest = std::max(largest, flatness);
    }
  }
  // One fully flat region among four, the rest at 0, gives 0.25 + 0.25 = 0.5 raw and 0.5
  // normalised; raw values up to 0.25 normalise to 0, and those from 0.75 to 1.
  const double value = total / static_cast<double>(regions) + 0.25 * largest;
  if (!normalise) return {value, value};
  return {std::clamp((std::min(value, 1.0) - 0.25) * 2, 0.0, 1.0), value};
}

template class Smoothness<unsigned char>;

}  // namespace ZarvoAlgo

namespace Algo {

int Smoothness::calc(Picture& picture) const {
  const Variance::Context& variance = picture.context<Variance::Context>();
  const PlaneSize& plane = picture.lumaPlane();
  // The map is the plane's: the same blocks, row for row.
  const bool mapFits = variance.columns() == plane.width / BL_SIZE && variance.rows() == plane.height / BL_SIZE;
  const ZarvoAlgo::Smoothness<unsigned char> measure(BL_SIZE, 16, 30);
  picture.context<Context>().smoothness =
      measure.calc(picture.luma(), plane.width, plane.height, plane.width, mapFits ? variance.data() : nullptr, true)
          .first;
  return 1;
}

}  // namespace Algo
