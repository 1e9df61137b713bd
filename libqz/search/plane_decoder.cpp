/*
 * Walks a component's blocks once, gathering the smallest symbol and, where asked, the coefficient
 * copy and the pixels.
 */
#include "libqz/search/plane_decoder.h"

#include <algorithm>
#include <cstring>

#include "libqz/search/block_ops.h"

namespace qz::search {

std::int16_t decodeComponent(const CoefficientStore& store, int c, const int* multipliers, std::uint8_t* plane,
                             const std::uint8_t* keptPixels) {
  const ComponentLayout& layout = store.layout(c);
  const bool transform = plane && !keptPixels;
  if (plane && keptPixels)
    std::memcpy(plane, keptPixels, static_cast<std::size_t>(layout.width) * static_cast<std::size_t>(layout.height));

  int smallest = kNoSymbol;
  std::int16_t block[kBlockSize];
  for (int by = 0; by < layout.heightInBlocks; ++by) {
    for (int bx = 0; bx < layout.widthInBlocks; ++bx) {
      dequantiseBlock(store.block(c, by, bx), multipliers, block, smallest);
      // The copy has to be taken before the inverse transform, which overwrites the block with
      // samples.
      if (std::int16_t* copy = store.dequantizedBlock(c, by, bx)) std::copy(block, block + kBlockSize, copy);
      // Padding blocks beyond the plane give no samples, but they have already counted towards the
      // smallest symbol and the copy.
      if (!transform || bx * 8 >= layout.width || by * 8 >= layout.height) continue;
      inverseTransform(block);
      putSamples(block, plane, layout.width, bx * 8, by * 8, layout.width, layout.height);
    }
  }
  return smallest == kNoSymbol ? 0 : saturate16(smallest);
}

}  // namespace qz::search
