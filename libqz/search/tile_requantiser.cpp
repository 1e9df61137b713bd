/*
 * Renders a candidate version of a tile into a buffer of its own, so that many tables can be tried
 * on the same stored coefficients.
 */
#include "libqz/search/tile_requantiser.h"

#include <algorithm>

#include "libqz/dct/quant_lut.h"
#include "libqz/search/block_ops.h"

namespace qz::search {

void requantiseTile(const CoefficientStore& store, const int* multipliers, const int* table, const BlockRange& range,
                    int width, int height, std::uint8_t* buffer) {
  const ComponentLayout& luma = store.layout(0);
  const QuantLut& lut = quant_lut();
  const int lastRow = std::min(range.lastRow, luma.heightInBlocks - 1);
  const int lastColumn = std::min(range.lastColumn, luma.widthInBlocks - 1);
  std::int16_t block[kBlockSize];
  for (int by = std::max(range.firstRow, 0); by <= lastRow; ++by) {
    // Positions count from the unclamped first row, so a range that starts above the plane keeps
    // its offset in the buffer.
    const int y0 = (by - range.firstRow) * 8;
    // A luma plane 100 rows high and a first block row of 8 leave 100 - 64 = 36 rows to write.
    const int limitY = std::min(height, luma.height - range.firstRow * 8);
    if (y0 >= limitY) break;
    for (int bx = std::max(range.firstColumn, 0); bx <= lastColumn; ++bx) {
      const int x0 = (bx - range.firstColumn) * 8;
      const int limitX = std::min(width, luma.width - range.firstColumn * 8);
      if (x0 >= limitX) break;
      const std::int16_t* coefs = store.block(0, by, bx);
      // Most high-frequency coefficients are zero, and stay zero.
      for (int k = 0; k < kBlockSize; ++k)
        block[k] = coefs[k] == 0 ? std::int16_t{0} : saturate16(lut.requantise(coefs[k] * multipliers[k], table[k]));
      inverseTransform(block);
      putSamples(block, buffer, width, x0, y0, limitX, limitY);
    }
  }
}

}  // namespace qz::search
