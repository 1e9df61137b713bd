// Decoding one component of the source into an 8-bit plane, and finding how
// coarse the source already is: the smallest non-zero dequantised
// coefficient of the component (its "minIQSymbol").
#pragma once

#include <cstdint>

#include "libqz/search/coefficient_store.h"

namespace qz::search {

// Dequantises every block of component c with `multipliers` and answers the
// smallest non-zero magnitude (0 when every coefficient is 0; at most
// 32767). The DCT-file store's dequantised copy is filled on the way.
//
// With `plane` set (layout width x height bytes, the width as stride) the
// blocks are also inverse-transformed into it; when the decoder stage kept
// this component's pixels (`keptPixels`, same size), those are copied
// instead, since they are the better reference for a resized component.
std::int16_t decodeComponent(const CoefficientStore& store, int c, const int* multipliers, std::uint8_t* plane,
                             const std::uint8_t* keptPixels);

}  // namespace qz::search
