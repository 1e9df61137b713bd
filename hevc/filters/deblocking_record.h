// The per-CTU result of the boundary strengths, read by the edge filters:
// one entry per 4-sample segment of the 8x8 edge grid. With U the CTB side
// in 4-sample units and G = U / 2, vertical entry r * G + c is 4-row group r
// on the grid line x = 8c, horizontal entry r * U + c is 4-column group c on
// the grid line y = 8r (c = 0 and r = 0 are the CTU's left and top borders).
#pragma once

#include <cstdint>

namespace wqkhevc {

// Entry bytes: bS in bits 0-1, then the sides the filter must leave alone.
enum : uint8_t { kDeblockStrengthMask = 3, kDeblockKeepP = 1 << 2, kDeblockKeepQ = 1 << 3 };

// The offsets are stored with 24 added, as the slice gives them doubled.
inline constexpr int kDeblockOffsetBias = 24;

struct DeblockRecord {
  uint8_t vertical[128];
  uint8_t horizontal[128];
  int8_t qp[256];  // qp[k]: (QpY of P + QpY of Q + 1) >> 1 of entry k (vertical, then horizontal)
  uint8_t tcOffset;
  uint8_t betaOffset;
  uint8_t notDeblocked;  // its slice disables deblocking, or it has no known slice
};
static_assert(sizeof(DeblockRecord) == 515);

}  // namespace wqkhevc
