#include "hevc/entropy/scan_order.h"

namespace wqkhevc {
namespace {

struct ScanTables {
  // By log2 size and scan; 64 entries hold the largest block.
  ScanPosition order[4][3][64];
};

constexpr ScanTables buildScans() {
  ScanTables t{};
  for (int log2 = 0; log2 < 4; ++log2) {
    const int size = 1 << log2;
    // Up-right diagonal: each anti-diagonal from bottom-left to top-right.
    int i = 0;
    for (int line = 0; line < 2 * size - 1; ++line) {
      for (int y = line; y >= 0; --y) {
        const int x = line - y;
        if (x < size && y < size) t.order[log2][kScanDiagonal][i++] = {static_cast<uint8_t>(x), static_cast<uint8_t>(y)};
      }
    }
    for (int n = 0; n < size * size; ++n) {
      t.order[log2][kScanHorizontal][n] = {static_cast<uint8_t>(n % size), static_cast<uint8_t>(n / size)};
      t.order[log2][kScanVertical][n] = {static_cast<uint8_t>(n / size), static_cast<uint8_t>(n % size)};
    }
  }
  return t;
}

constexpr ScanTables kScans = buildScans();

}  // namespace

const ScanPosition* scanOrder(int log2Size, int scanIdx) { return kScans.order[log2Size][scanIdx]; }

}  // namespace wqkhevc
