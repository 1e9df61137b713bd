// The banding test of a tile: runs of nearly flat 8x8 blocks whose levels step
// a little from block to block. Coarser quantisation turns such gradients into
// visible bands, so a tile that has them is judged as synthetic.
#pragma once

#include <cstdint>
#include <vector>

#include "libqz/algo/picture.h"

namespace Algo {

class Gradient {
 public:
  class Context : public Tile::Context {
   public:
    double value = 0;  // 0 to 1
  };

  // Sized for tiles of up to tileWidth x tileHeight pixels.
  Gradient(int tileWidth, int tileHeight);

  // Stores the tile's gradient value and, above 0.2, marks the tile synthetic
  // and raises its target.
  void calc(Tile& tile);

 private:
  std::vector<std::uint8_t> lo_;
  std::vector<std::uint8_t> hi_;
  std::vector<int> range_;
  std::vector<double> contrast_;
};

}  // namespace Algo
