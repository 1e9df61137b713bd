/*
 * Builds the picture-wide map of source texture that the tile score reads. Context::init must size
 * the map before calc runs; calc then writes the blocks under one tile at their place in the
 * picture, so a tile at x = 32 starts in column 8.
 */
#include "libqz/algo/variance.h"

#include <algorithm>
#include <new>

namespace Algo {

bool Variance::Context::init(int width, int height) {
  rows_ = std::max(height, 0) / BL_SIZE;
  columns_ = std::max(width, 0) / BL_SIZE;
  try {
    map_.assign(static_cast<std::size_t>(rows_) * columns_, 0.0f);
  } catch (const std::bad_alloc&) {
    // Zero counts leave calc no rows or columns to write.
    rows_ = columns_ = 0;
    return false;
  }
  return true;
}

void Variance::calc(Tile& tile) const {
  if (tile.width() < BL_SIZE || tile.height() < BL_SIZE) return;
  Context& context = tile.picture().context<Context>();
  float* map = context.data();
  // Null before init, and also for a plane with no whole 4x4 block.
  if (!map) return;
  // Only blocks that lie on the map: a tile never reaches past the plane.
  const int firstRow = tile.y() / BL_SIZE;
  const int firstColumn = tile.x() / BL_SIZE;
  const int rows = std::min(tile.height() / BL_SIZE, context.rows() - firstRow);
  const int columns = std::min(tile.width() / BL_SIZE, context.columns() - firstColumn);
  const std::uint8_t* origin = tile.origY();
  const int stride = tile.stride();
  for (int row = 0; row < rows; ++row) {
    float* out = map + static_cast<std::size_t>(firstRow + row) * context.columns() + firstColumn;
    const std::uint8_t* band = origin + static_cast<std::ptrdiff_t>(row) * BL_SIZE * stride;
    for (int column = 0; column < columns; ++column) out[column] = calc(band + column * BL_SIZE, BL_SIZE, stride);
  }
}

}  // namespace Algo
