// A CTU's place in the picture as one word, column << 16 | row in CTBs, as
// the slice bookkeeping passes it around. Such words must never be compared
// as integers: the column sits in the high half, so a plain comparison puts
// every CTU of column 0 before any CTU of column 1. Decoding order inside a
// tile is row first, then column.
#pragma once

#include <cstdint>

namespace wqkhevc {

struct CtuPosition {
  static constexpr uint32_t pack(uint32_t column, uint32_t row) { return column << 16 | (row & 0xffff); }
  static constexpr uint32_t column(uint32_t position) { return position >> 16; }
  static constexpr uint32_t row(uint32_t position) { return position & 0xffff; }
  // a comes before b in decoding order inside one tile.
  static constexpr bool before(uint32_t a, uint32_t b) {
    return row(a) != row(b) ? row(a) < row(b) : column(a) < column(b);
  }
};

}  // namespace wqkhevc
