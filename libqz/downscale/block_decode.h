// Decoding a component's source blocks straight into a smaller plane with a
// scaled inverse DCT.
#pragma once

#include <cstdint>

#include "libqz/dct/scaled_idct.h"
#include "libqz/downscale/plan.h"

namespace qz {

// Decodes every source block of component c with `transform` (the plan's
// M_h x M_v inverse DCT; `multipliers` dequantise the source coefficients)
// into the plan's inverse-DCT plane, low-passing each block first when the
// plan filters inside the inverse DCT. Block (row, col) lands at
// (col * M_h, row * M_v), clipped to the plane; whatever the blocks do not
// reach repeats the last decoded column and row.
void idct_color_component(qztrans* t, const dct_ds& plan, int c, jreco_idct_fn transform, const int* multipliers,
                          std::uint8_t* plane);

}  // namespace qz
