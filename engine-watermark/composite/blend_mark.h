// Drawing a finished mark and its shadow into the image's pixels.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine-watermark/composite/place_mark.h"
#include "engine-watermark/mark.h"
#include "engine-watermark/pixel_buffer.h"

namespace kestrova {

// The mark's colour in the image's own codes: one triple for a text mark,
// or a triple for every mark pixel of a logo (row-major, like the coverage).
struct MarkColours {
  std::array<float, 3> solid{};
  std::vector<std::uint8_t> per_pixel;
};

// Blends the padded mark area with its top-left mark corner at `corner` in
// displayed coordinates; what falls outside the image is skipped. The
// shadow is black with strength 0.45 × opacity; blending is done on the
// code values. A grey image takes the first code of each triple.
void blend_mark(PixelBuffer& pixels, std::uint32_t orientation, const Mark& mark, MarkCorner corner, float opacity,
                const MarkColours& colours);

}  // namespace kestrova
