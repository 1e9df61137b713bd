/*
 * Brings either kind of logo to 8-bit RGBA at the requested size, then splits it into the float
 * coverage and linear colours of a mark. Both vectors are row-major and share the pixel index,
 * with three colour values for each coverage value.
 */
#include "engine-watermark/composite/logo_mark.h"

#include "engine-watermark/color/transfer_lut.h"
#include "engine-watermark/logo/logo_pixels.h"

namespace kestrova {

const std::array<float, 256>& srgb_decode_table() {
  // A function-local static is initialised once even when several threads arrive together.
  static const std::array<float, 256> table = [] {
    std::array<float, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = static_cast<float>(srgb_to_linear(i / 255.0));
    return t;
  }();
  return table;
}

Expected<MarkImage> prepare_logo_mark(const LoadedLogo& logo, std::uint32_t width, std::uint32_t height) {
  Expected<RgbaImage> pixels = std::holds_alternative<SvgLogo>(logo)
                                   ? render_svg_logo(std::get<SvgLogo>(logo), width, height)
                                   : resize_logo(std::get<RgbaImage>(logo), width, height);
  if (!pixels) return std::move(pixels).error();

  const std::array<float, 256>& linear = srgb_decode_table();
  MarkImage mark;
  mark.width = width;
  mark.height = height;
  const std::size_t count = std::size_t{width} * height;
  mark.coverage.resize(count);
  mark.colours.resize(count * 3);
  const std::uint8_t* p = pixels->pixels.data();
  for (std::size_t i = 0; i < count; ++i, p += 4) {
    // Alpha is a plain share, so it is scaled to 0..1 and does not go through the sRGB table.
    mark.coverage[i] = p[3] / 255.0f;
    mark.colours[i * 3] = linear[p[0]];
    mark.colours[i * 3 + 1] = linear[p[1]];
    mark.colours[i * 3 + 2] = linear[p[2]];
  }
  return mark;
}

}  // namespace kestrova
