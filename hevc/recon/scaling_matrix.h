// The scaling factors of a picture whose SPS enables scaling lists: for every
// transform size, matrixId and qP % 6, the list value times levelScale, so
// that dequantising a coefficient takes one multiply and one shift.
#pragma once

#include <cstdint>

#include "hevc/syntax/scaling_list.h"

namespace wqkhevc {

inline constexpr uint16_t kLevelScale[6] = {40, 45, 51, 57, 64, 72};

class ScalingMatrix {
 public:
  // From the lists in force for the picture (the PPS's, else the SPS's,
  // else the default ones).
  void build(const ScalingListData& lists);

  // (4 << sizeId) squared factors in raster order. matrixId 0..2 intra Y, Cb,
  // Cr; 3..5 inter. The 32x32 chroma matrices share the luma ones.
  const uint16_t* factors(int sizeId, int rem, int matrixId) const { return factors_[sizeId][rem][matrixId]; }

 private:
  void buildFactors(int sizeId, int matrixId, const uint8_t* list, int dc);

  // Lists in raster order (16 or 64 entries) and DC values of 16x16 and 32x32.
  uint8_t lists_[4][6][64] = {};
  uint8_t dc_[4][6] = {};
  const uint16_t* factors_[4][6][6] = {};
  uint16_t storage4_[6][6][16] = {};
  uint16_t storage8_[6][6][64] = {};
  uint16_t storage16_[6][6][256] = {};
  uint16_t storage32_[2][6][1024] = {};
};

}  // namespace wqkhevc
