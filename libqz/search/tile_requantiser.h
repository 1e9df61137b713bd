// What a tile would look like with a candidate table: its luma blocks
// requantised and inverse-transformed, for the tile score to compare with
// the decoded source. The coefficients themselves stay as they are.
#pragma once

#include <cstdint>

#include "libqz/search/coefficient_store.h"

namespace qz::search {

struct BlockRange {
  int firstRow = 0;
  int lastRow = -1;  // inclusive
  int firstColumn = 0;
  int lastColumn = -1;  // inclusive
};

// The blocks of component 0 in `range`, each coefficient dequantised with
// `multipliers` and moved to the nearest multiple of table[k] (halves away
// from zero), inverse-transformed with the same transform that decoded the
// planes (so an unchanged block comes out exactly as decoded), and written
// to `buffer` (rows `width` bytes apart) relative to the range's first
// block. Samples beyond width x height of the buffer or beyond the luma
// plane are left out.
void requantiseTile(const CoefficientStore& store, const int* multipliers, const int* table, const BlockRange& range,
                    int width, int height, std::uint8_t* buffer);

}  // namespace qz::search
