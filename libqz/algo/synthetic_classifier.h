// Tells drawn, screenshot-like content from photographs. Such tiles have few
// distinct levels and many perfectly flat samples, and show compression damage
// more, so their score target is raised and they are scored more strictly.
#pragma once

#include <cstdint>

#include "libqz/algo/options.h"
#include "libqz/algo/picture.h"

namespace ZarvoAlgo {

template <typename T>
class SyntheticClassifier {
 public:
  // 0 (photographic) to 3 (clearly synthetic) for a width x height tile of
  // 8-bit samples whose rows are stride samples apart.
  static double classify(const T* tile, int width, int height, int stride);
};

extern template class SyntheticClassifier<unsigned char>;

}  // namespace ZarvoAlgo

namespace Algo {

class SyntheticClassifier {
 public:
  class Context : public Tile::Context {
   public:
    int STP = 0;          // the tile is scored as synthetic
    double target = 0;    // the score this tile must reach
    bool skipped = false;  // too small to classify, or classification off
  };

  explicit SyntheticClassifier(const Options& options) : options_(options) {}

  // Sets the tile's target and, when classified per tile, its STP flag.
  void process(Tile& tile) const;

 private:
  Options options_;
};

}  // namespace Algo
