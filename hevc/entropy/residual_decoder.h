// residual_coding() of H.265 7.3.8.11: the levels of one transform block,
// with the context selection of 9.3.4.2.4 to 9.3.4.2.7 and the
// binarisation of coeff_abs_level_remaining (9.3.3.11).
#pragma once

#include <cstdint>

#include "hevc/entropy/sbac.h"

namespace wqkhevc {

struct ResidualBlock {
  int16_t* levels;  // (1 << log2Size) squared, row by row; written only where significant
  uint8_t log2Size;
  uint8_t cIdx;
  uint8_t scanIdx;
  bool transformSkip;
  bool transquantBypass;
  // Sign data hiding is enabled and nothing in the block rules it out.
  bool signHidingAllowed;
};

class ResidualDecoder {
 public:
  // The switches of the SPS that change the syntax.
  void prepare(const SliceCodingParams& params);
  void decode(SbacDecoder& sbac, const ResidualBlock& block);

 private:
  uint32_t decodeRemaining(SbacDecoder& sbac, int riceParam);

  bool transformSkipContexts_ = false;
  bool persistentRice_ = false;
  bool bypassAlignment_ = false;
};

}  // namespace wqkhevc
