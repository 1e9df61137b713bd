// Texture of the source: the mean absolute deviation of every 4x4 luma block,
// kept as a map over the whole picture. The tile score compares it with the
// same measure of a requantised tile; the smoothness reads it too.
#pragma once

#include <cstdint>
#include <vector>

#include "libqz/algo/picture.h"

namespace Algo {

inline constexpr int BL_SIZE = 4;     // side of a measured block
inline constexpr int shift_size = 2;  // log2 of BL_SIZE

class Variance {
 public:
  class Context : public Picture::Context {
   public:
    // Sizes the map for a plane of width x height pixels, zero-filled; false
    // when there is no memory for it.
    bool init(int width, int height);

    // The deviation of block (row, column) of the tile, in 4x4 blocks from
    // the tile's top-left corner.
    float operator()(const Tile& tile, int row, int column) const {
      return map_[static_cast<std::size_t>(tile.y() / BL_SIZE + row) * columns_ + tile.x() / BL_SIZE + column];
    }

    int rows() const { return rows_; }
    int columns() const { return columns_; }
    // Row-major, columns() entries per row; null before init.
    const float* data() const { return map_.empty() ? nullptr : map_.data(); }
    float* data() { return map_.empty() ? nullptr : map_.data(); }

   private:
    std::vector<float> map_;
    int rows_ = 0;
    int columns_ = 0;
  };

  // Fills the picture's map for the 4x4 blocks under the tile.
  void calc(Tile& tile) const;

  // Mean absolute deviation of one side x side block from its mean. The mean
  // is the integer quotient of the sample sum, as a shift would give it.
  static float calc(const std::uint8_t* block, int side, int stride) {
    const int count = side * side;
    int sum = 0;
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x) sum += block[y * stride + x];
    const int mean = sum / count;
    int deviation = 0;
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x) {
        const int d = block[y * stride + x] - mean;
        deviation += d < 0 ? -d : d;
      }
    return static_cast<float>(deviation) / static_cast<float>(count);
  }
};

}  // namespace Algo
