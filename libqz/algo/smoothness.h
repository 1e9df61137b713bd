// How much of a picture is smooth: the share of its 64x64 regions whose 4x4
// blocks barely deviate, ignoring region rows that hold a dark band.
#pragma once

#include <utility>

#include "libqz/algo/picture.h"

namespace ZarvoAlgo {

template <typename T>
class Smoothness {
 public:
  // blockSide: side of a measured block in samples; regionBlocks: side of a
  // region in blocks; brightness: a band with no sample this bright or
  // brighter makes its whole region row count as not smooth.
  Smoothness(double blockSide, int regionBlocks, int brightness)
      : blockSide_(static_cast<int>(blockSide)), regionBlocks_(regionBlocks), brightness_(brightness) {}

  // blockMap: the block deviations, width / blockSide per row, or null to
  // compute them from the plane. Returns (the smoothness, normalised to 0..1
  // when asked; the raw value before normalisation).
  std::pair<double, double> calc(const T* plane, int width, int height, int stride, const float* blockMap,
                                 bool normalise) const;

 private:
  bool bandIsLit(const T* band, int width, int stride) const;

  int blockSide_;
  int regionBlocks_;
  int brightness_;
};

extern template class Smoothness<unsigned char>;

}  // namespace ZarvoAlgo

namespace Algo {

class Smoothness {
 public:
  class Context : public Picture::Context {
   public:
    double smoothness = 0;
  };

  // Measures the picture's luma plane with its variance map. Returns 1.
  int calc(Picture& picture) const;
};

}  // namespace Algo
