// Clamps shared by the kernels.
#pragma once

#include <algorithm>
#include <cstdint>

namespace wqkhevc::kernels {

// Coefficients, residuals and transform intermediates live in int16.
template <typename Wide>
inline int16_t saturate16(Wide value) {
  return static_cast<int16_t>(std::clamp<Wide>(value, INT16_MIN, INT16_MAX));
}

inline int clipSample(int value, int maxValue) { return std::clamp(value, 0, maxValue); }

}  // namespace wqkhevc::kernels
