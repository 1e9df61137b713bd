// The packed words that carry positions, sizes and motion vectors between
// motion-vector prediction, motion compensation and the reconstructor.
//   position word: x in the high 16 bits, y in the low 16 bits;
//   size word: width high, height low;
//   motion vector word: horizontal component low, vertical high, both int16
//   in quarter luma samples.
#pragma once

#include <cstdint>

namespace wqkhevc {

constexpr uint32_t packPosition(int x, int y) {
  return (static_cast<uint32_t>(x) & 0xFFFF) << 16 | (static_cast<uint32_t>(y) & 0xFFFF);
}
constexpr uint32_t packSize(int width, int height) { return packPosition(width, height); }
constexpr int highHalf(uint32_t word) { return static_cast<int>(word >> 16); }
constexpr int lowHalf(uint32_t word) { return static_cast<int>(word & 0xFFFF); }

constexpr uint32_t packMv(int x, int y) {
  return (static_cast<uint32_t>(y) & 0xFFFF) << 16 | (static_cast<uint32_t>(x) & 0xFFFF);
}
constexpr int mvX(uint32_t mv) { return static_cast<int16_t>(mv & 0xFFFF); }
constexpr int mvY(uint32_t mv) { return static_cast<int16_t>(mv >> 16); }
// Adding a difference adds each half on its own, wrapping within 16 bits.
constexpr uint32_t addMv(uint32_t mv, uint32_t difference) {
  return packMv(mvX(mv) + mvX(difference), mvY(mv) + mvY(difference));
}

// The motion of one prediction unit: per list a vector and a reference index
// (below 0 when the list is not used).
struct PuMotion {
  uint32_t mv[2] = {0, 0};
  int refIdx[2] = {-1, -1};
};

// A PU's absolute luma position and size in one value: position word in the
// low half, size word in the high half.
constexpr uint64_t packPositionAndSize(int x, int y, int width, int height) {
  return uint64_t{packSize(width, height)} << 32 | packPosition(x, y);
}

}  // namespace wqkhevc
