// The soft shadow under a mark: its coverage blurred by a Gaussian and moved
// down, computed once with the mark and cached with it.
#pragma once

#include <cstdint>
#include <vector>

#include "engine-watermark/mark.h"

namespace kestrova {

// 2r + 1 weights of a Gaussian of deviation sigma centred on `centre`
// (offsets -r..r), summing to 1.
std::vector<float> gaussian_kernel(std::uint32_t r, double sigma, double centre);

// The mark with its shadow: the coverage blurred with a deviation of at
// least 0.3 (radius ceil(3 sigma)) and moved down by `offset` pixels, over
// the mark grown by ceil(offset) + radius + 1 pixels on every side.
Mark drop_shadow(MarkImage image, double sigma, double offset);

}  // namespace kestrova
