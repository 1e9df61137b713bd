// Drawing a finished mark and its shadow into the image's pixels.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine-watermark/composite/place_mark.h"
#include "engine-watermark/mark.h"
#include "engine-watermark/pixel_buffer.h"
#include "engine-watermark/stored_rect.h"

namespace kestrova {

// The mark's colour in the image's own codes: one triple for a text mark,
// or a triple for every mark pixel of a logo (row-major, like the coverage).
struct MarkColours {
  std::array<float, 3> solid{};
  std::vector<std::uint8_t> per_pixel;
};

// Part of an image's stored pixels: `pixels` holds the stored rectangle
// whose top-left pixel is (left, top) of an image stored as image_width ×
// image_height. A whole image is the window at (0, 0) of its own size.
struct PixelWindow {
  PixelBuffer& pixels;
  std::uint32_t left = 0;
  std::uint32_t top = 0;
  std::uint32_t image_width = 0;
  std::uint32_t image_height = 0;
};

// The stored pixels the padded mark area covers inside the image: all that
// blend_mark can change. Empty when the mark lies wholly outside.
StoredRect blend_reach(std::uint32_t stored_width, std::uint32_t stored_height, std::uint32_t orientation,
                       const Mark& mark, MarkCorner corner);

// Blends the padded mark area with its top-left mark corner at `corner` in
// displayed coordinates; what falls outside the image is skipped. The
// shadow is black with strength 0.45 × opacity; blending is done on the
// code values. A grey image takes the first code of each triple.
void blend_mark(PixelBuffer& pixels, std::uint32_t orientation, const Mark& mark, MarkCorner corner, float opacity,
                const MarkColours& colours);

// The same into a window of the image: pixels outside the window are left
// out, so a window holding blend_reach gets exactly what the whole image
// would get there.
void blend_mark(PixelWindow window, std::uint32_t orientation, const Mark& mark, MarkCorner corner, float opacity,
                const MarkColours& colours);

}  // namespace kestrova
