// The coefficient scans of H.265 6.5.3 to 6.5.5 for square blocks of 1x1 to
// 8x8: positions inside a 4x4 sub-block, and sub-blocks inside a transform
// block of up to 32x32.
#pragma once

#include <cstdint>

namespace wqkhevc {

enum ScanIdx : uint8_t { kScanDiagonal = 0, kScanHorizontal = 1, kScanVertical = 2 };

struct ScanPosition {
  uint8_t x;
  uint8_t y;
};

// Scan `scanIdx` of a block of (1 << log2Size) squared entries, log2Size 0
// to 3.
const ScanPosition* scanOrder(int log2Size, int scanIdx);

}  // namespace wqkhevc
