// Reshaping logo pixels: cutting away transparent borders and resizing.
#pragma once

#include <cstdint>

#include "engine-protocol/expected.h"
#include "engine-watermark/logo/rgba_image.h"

namespace kestrova {

// The smallest rectangle that holds every pixel with alpha other than 0;
// the image itself when it has none or no border to cut.
RgbaImage trim_logo(RgbaImage image);

// Exactly width × height (each at least 1) by Lanczos3 on premultiplied
// colour; a copy at the image's own size. A resampler failure is an
// encodeFailed error carrying the resampler's words.
Expected<RgbaImage> resize_logo(const RgbaImage& image, std::uint32_t width, std::uint32_t height);

// Whether any pixel has alpha other than 0.
bool has_visible_pixel(const RgbaImage& image);

}  // namespace kestrova
