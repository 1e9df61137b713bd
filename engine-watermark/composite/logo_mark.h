// A logo turned into a mark: rendered or resampled to the mark's size, its
// alpha as coverage and its colours in linear-light sRGB.
#pragma once

#include <array>
#include <cstdint>
#include <variant>

#include "engine-protocol/expected.h"
#include "engine-watermark/logo/rgba_image.h"
#include "engine-watermark/logo/svg_logo.h"
#include "engine-watermark/mark.h"

namespace kestrova {

// The linear-light value of each 8-bit sRGB code, made once per process.
const std::array<float, 256>& srgb_decode_table();

using LoadedLogo = std::variant<RgbaImage, SvgLogo>;

// A mark of exactly width × height (each at least 1): an SVG is drawn at
// that size, a PNG resampled to it. The renderer's or resampler's error is
// returned as it is.
Expected<MarkImage> prepare_logo_mark(const LoadedLogo& logo, std::uint32_t width, std::uint32_t height);

}  // namespace kestrova
