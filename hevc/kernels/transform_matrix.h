#pragma once

#include <cstdint>

namespace wqkhevc::kernels {

extern const int16_t kDctMatrix32[32][32];
// The 4-point DST of 4x4 intra luma blocks.
extern const int16_t kDstMatrix4[4][4];

}  // namespace wqkhevc::kernels
