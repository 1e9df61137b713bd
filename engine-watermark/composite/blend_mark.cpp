#include "engine-watermark/composite/blend_mark.h"

#include <algorithm>
#include <cmath>

namespace kestrova {
namespace {

constexpr float kShadowStrength = 0.45f;

std::uint8_t code_byte(float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f)); }

}  // namespace

void blend_mark(PixelBuffer& pixels, std::uint32_t orientation, const Mark& mark, MarkCorner corner, float opacity,
                const MarkColours& colours) {
  const bool swaps = orientation_swaps_sides(orientation);
  const std::int64_t W = swaps ? pixels.height : pixels.width;
  const std::int64_t H = swaps ? pixels.width : pixels.height;
  const std::int64_t pad = mark.shadow_margin;
  const std::int64_t mw = mark.image.width, mh = mark.image.height;
  const std::int64_t padded_w = mw + 2 * pad, padded_h = mh + 2 * pad;
  const std::int64_t left = corner.x - pad, top = corner.y - pad;

  const std::int64_t c_begin = std::max<std::int64_t>(0, -left), c_end = std::min(padded_w, W - left);
  const std::int64_t t_begin = std::max<std::int64_t>(0, -top), t_end = std::min(padded_h, H - top);
  const bool logo = !colours.per_pixel.empty();
  const unsigned channels = pixels.channels;

  for (std::int64_t t = t_begin; t < t_end; ++t) {
    const std::int64_t mark_row = t - pad;
    const bool row_in_mark = mark_row >= 0 && mark_row < mh;
    const float* shadow = mark.shadow.data() + t * padded_w;
    for (std::int64_t c = c_begin; c < c_end; ++c) {
      const std::int64_t mark_col = c - pad;
      float a = 0;
      float colour[3] = {colours.solid[0], colours.solid[1], colours.solid[2]};
      if (row_in_mark && mark_col >= 0 && mark_col < mw) {
        const std::size_t at = static_cast<std::size_t>(mark_row * mw + mark_col);
        a = mark.image.coverage[at];
        if (logo)
          for (int k = 0; k < 3; ++k) colour[k] = colours.per_pixel[at * 3 + k];
      }
      const float total = (a + kShadowStrength * shadow[c] * (1 - a)) * opacity;
      if (!(total > 0)) continue;
      const float own = opacity * a;

      const StoredPixel stored = displayed_to_stored(orientation, pixels.width, pixels.height,
                                                     static_cast<std::uint32_t>(left + c),
                                                     static_cast<std::uint32_t>(top + t));
      std::uint8_t* px = pixels.data.data() + (std::size_t{stored.row} * pixels.width + stored.column) * channels;
      for (unsigned k = 0; k < channels; ++k) {
        if (own >= 1)
          px[k] = code_byte(std::trunc(colour[k]));
        else
          px[k] = code_byte(std::floor(own * colour[k] + (1 - total) * px[k] + 0.5f));
      }
    }
  }
}

}  // namespace kestrova
