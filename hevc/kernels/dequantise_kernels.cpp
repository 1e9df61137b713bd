// Dequantisation of one transform unit's levels. Each kernel clears the
// levels it reads, so the entropy decoder always finds a zero buffer. The
// products are formed in 64 bits: at high bit depths and quantisation
// parameters they pass 32 bits before the result saturates to int16.
#include <algorithm>

#include "hevc/kernels/sample_math.h"
#include "hevc/kernels/scalar_kernels.h"

namespace wqkhevc::kernels {

// Flat weighting (m = 16) is folded into the shift the caller passes.
void dequantFlat(int16_t* dst, int16_t* levels, int count, const uint16_t* levelScale, int per, int shift) {
  const int64_t scale = static_cast<int64_t>(*levelScale) << per;
  const int64_t round = int64_t{1} << (shift - 1);
  for (int i = 0; i < count; ++i) {
    dst[i] = saturate16((scale * levels[i] + round) >> shift);
    levels[i] = 0;
  }
}

void dequantScaled(int16_t* dst, int16_t* levels, int count, const uint16_t* factors, int addend, int shift) {
  for (int i = 0; i < count; ++i) {
    dst[i] = saturate16((addend + static_cast<int64_t>(levels[i]) * factors[i]) >> shift);
    levels[i] = 0;
  }
}

// The level bound keeps the product within 32 bits for narrower kernels; a
// level it clamps would saturate anyway.
void dequantScaledLeft(int16_t* dst, int16_t* levels, int count, const uint16_t* factors, int bound, int shift) {
  for (int i = 0; i < count; ++i) {
    const int level = std::clamp<int>(levels[i], -bound, bound - 1);
    dst[i] = saturate16((static_cast<int64_t>(level) * factors[i]) << shift);
    levels[i] = 0;
  }
}

}  // namespace wqkhevc::kernels
