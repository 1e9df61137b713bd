// The forward transform of a resized plane into new 8x8 coefficient blocks.
#pragma once

#include <cstdint>

#include "libqz/downscale/plan.h"

namespace qz {

// Fills `blocks` (the plan's target blocks of component c, row-major, 64
// coefficients each in natural order) from `plane` (target width x height,
// stride = width; blocks over the edge repeat the last row and column).
// Blocks the plan quantises are divided by the component's source table,
// rounding halves away from zero; the others stay dequantised. Answers 0;
// -1 with error 13 when a quantised component has no table.
int qztrans_fdct_color_component(qztrans* t, std::int16_t* blocks, const std::uint8_t* plane, int component,
                                 jpeg_decompress_struct* src, const dct_ds& plan);

}  // namespace qz
