/*
 * Scores banding in a tile. It records the lowest and highest level, range and contrast of each
 * 8x8 block, then looks for small steps from flat blocks to the ones below and to the right. The
 * score goes into the tile's own context and, when high enough, also changes its synthetic
 * context. The block arrays are reused from tile to tile, so one object must not serve two threads
 * at once.
 */
#include "libqz/algo/gradient.h"

#include <algorithm>
#include <cstdlib>

#include "libqz/algo/synthetic_classifier.h"

namespace Algo {
namespace {

constexpr double kFlatContrast = 0.02;

}  // namespace

Gradient::Gradient(int tileWidth, int tileHeight) {
  const std::size_t blocks = static_cast<std::size_t>(std::max(tileWidth, 0) / 8) * (std::max(tileHeight, 0) / 8);
  lo_.resize(blocks);
  hi_.resize(blocks);
  range_.resize(blocks);
  contrast_.resize(blocks);
}

void Gradient::calc(Tile& tile) {
  const int across = tile.width() / 8;
  const int down = tile.height() / 8;
  const std::size_t blocks = static_cast<std::size_t>(across) * down;
  // Tiles larger than the constructor was told of make the arrays grow; they never shrink.
  if (lo_.size() < blocks) {
    lo_.resize(blocks);
    hi_.resize(blocks);
    range_.resize(blocks);
    contrast_.resize(blocks);
  }
  const std::uint8_t* origin = tile.origY();
  const int stride = tile.stride();
  for (int i = 0; i < down; ++i)
    for (int j = 0; j < across; ++j) {
      const std::uint8_t* block = origin + static_cast<std::ptrdiff_t>(i) * 8 * stride + j * 8;
      std::uint8_t lo = 255;
      std::uint8_t hi = 0;
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
          lo = std::min(lo, block[y * stride + x]);
          hi = std::max(hi, block[y * stride + x]);
        }
      const std::size_t k = static_cast<std::size_t>(i) * across + j;
      lo_[k] = lo;
      hi_[k] = hi;
      range_[k] = hi - lo;
      // The small terms avoid dividing zero by zero. An all-black block gets contrast 1 and so
      // does not count as flat.
      contrast_[k] = (range_[k] + 0.0001) / (lo + hi + 0.0001);
    }

  // A flat block whose flat neighbour sits a small step away (more than the
  // block's own range, less than twice it plus 10) is part of a gradient.
  auto steps = [&](std::size_t k, std::size_t neighbour) {
    if (contrast_[neighbour] >= kFlatContrast) return false;
    const int g = range_[k];
    // Example: levels 100 to 102 beside 104 to 105 give g = 2 and d = 5, a step since 2 < 5 < 14.
    const int d = std::max(std::abs(hi_[k] - lo_[neighbour]), std::abs(lo_[k] - hi_[neighbour]));
    return g < d && d < 2 * g + 10;
  };
  double sum = 0;
  double largest = 0;
  if (tile.width() >= 16 && tile.height() >= 16) {
    for (int i = 0; i + 1 < down; ++i)
      for (int j = 0; j + 1 < across; ++j) {
        const std::size_t k = static_cast<std::size_t>(i) * across + j;
        if (contrast_[k] >= kFlatContrast) continue;
        double f = steps(k, k + across) ? 0.75 : 0.0;
        if (steps(k, k + 1)) f = std::min(f + 0.75, 1.0);
        sum += f;
        largest = std::max(largest, f);
      }
  }
  const double pairs = static_cast<double>(down - 1) * (across - 1);
  // One 0.75 step among 49 pairs gives 0.225 + 0.046 - 0.25, about 0.02, so a lone step hardly
  // counts.
  const double value = pairs > 0 ? std::clamp(0.3 * largest + 3 * sum / pairs - 0.25, 0.0, 1.0) : 0.0;
  tile.context<Context>().value = value;

  if (value > 0.2) {
    SyntheticClassifier::Context& synthetic = tile.context<SyntheticClassifier::Context>();
    synthetic.STP = 1;
    synthetic.target = std::min(synthetic.target + std::clamp((value / 2) * (value / 2), 0.0, 0.15), 0.9);
  }
}

}  // namespace Algo
