#include "libqz/algo/synthetic_classifier.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace ZarvoAlgo {

template <typename T>
double SyntheticClassifier<T>::classify(const T* tile, int width, int height, int stride) {
  static_assert(sizeof(T) == 1, "the histogram has one bin per 8-bit value");
  if (width <= 0 || height <= 0) return 0;

  // Few levels that each cover much of the tile.
  std::array<long, 256> histogram{};
  for (int y = 0; y < height; ++y) {
    const T* row = tile + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x) ++histogram[static_cast<std::uint8_t>(row[x])];
  }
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
      const T* row = tile + static_cast<std::ptrdiff_t>(y) * stride;
      for (int x = 1; x + 1 < width; ++x) {
        const int s = row[x];
        const int d = std::max({std::abs(s - row[x - 1]), std::abs(s - row[x + 1]), std::abs(s - row[x - stride]),
                                std::abs(s - row[x + stride])});
        if (d < 6) ++near;
        if (d == 0) ++flat;
      }
    }
    if (near > 0) flatness = static_cast<double>(flat) / near - 0.5;
  }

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
  const double penalty = v > 0.6 ? ((std::min(v, 2.0) - 0.6) / 1.4) * ((std::min(v, 2.0) - 0.6) / 1.4) * 0.2 : 0.0;
  // Classifying without raising keeps the picture's target.
  context.target = options_.stc == 2 ? std::min(config.qualTHR + penalty, 0.9) : config.qualTHR;
  if (config.STPperTile == 1)
    context.STP = v > config.STPThreshold ? 1 : 0;
  else
    context.STP = config.op_stp;
}

}  // namespace Algo
