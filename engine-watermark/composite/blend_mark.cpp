/*
 * Mixes a mark and its black shadow into stored 8-bit pixels, working through the padded area in
 * displayed coordinates. Both public paths take their bounds from the same clipping step, so the
 * rectangle reported by blend_reach and the pixels visited by blend_mark agree. Each displayed
 * position is turned into a stored one before the window test, which lets a partial buffer receive
 * the same values as a whole image.
 */
#include "engine-watermark/composite/blend_mark.h"

#include <algorithm>
#include <cmath>

namespace kestrova {
namespace {

constexpr float kShadowStrength = 0.45f;

std::uint8_t code_byte(float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f)); }

// The padded mark area in displayed coordinates, clipped to the image:
// columns c_begin..c_end - 1 and rows t_begin..t_end - 1 of the padded area,
// whose top-left pixel is displayed (left, top).
struct PaddedArea {
  std::int64_t left, top, padded_w, padded_h;
  std::int64_t c_begin, c_end, t_begin, t_end;
};

PaddedArea padded_area(std::uint32_t stored_width, std::uint32_t stored_height, std::uint32_t orientation,
                       const Mark& mark, MarkCorner corner) {
  const bool swaps = orientation_swaps_sides(orientation);
  const std::int64_t W = swaps ? stored_height : stored_width;
  const std::int64_t H = swaps ? stored_width : stored_height;
  const std::int64_t pad = mark.shadow_margin;
  PaddedArea a{};
  a.padded_w = std::int64_t{mark.image.width} + 2 * pad;
  a.padded_h = std::int64_t{mark.image.height} + 2 * pad;
  a.left = corner.x - pad;
  a.top = corner.y - pad;
  // Skips what hangs over the left edge: with corner.x = -3 and a pad of 5, left is -8 and c_begin
  // is 8, which is mark column 3. The ends work the same way: W = 100 and left = 90 leave at most
  // 10 columns.
  a.c_begin = std::max<std::int64_t>(0, -a.left);
  a.c_end = std::min(a.padded_w, W - a.left);
  a.t_begin = std::max<std::int64_t>(0, -a.top);
  a.t_end = std::min(a.padded_h, H - a.top);
  return a;
}

}  // namespace

StoredRect blend_reach(std::uint32_t stored_width, std::uint32_t stored_height, std::uint32_t orientation,
                       const Mark& mark, MarkCorner corner) {
  const PaddedArea a = padded_area(stored_width, stored_height, orientation, mark, corner);
  // This must come before the casts below: an area outside the image could give negative
  // coordinates, which would wrap as unsigned values.
  if (a.c_begin >= a.c_end || a.t_begin >= a.t_end) return StoredRect{};
  // Every orientation maps the displayed axes onto the stored ones, so two
  // opposite corners span the stored rectangle.
  const StoredPixel first = displayed_to_stored(orientation, stored_width, stored_height,
                                                static_cast<std::uint32_t>(a.left + a.c_begin),
                                                static_cast<std::uint32_t>(a.top + a.t_begin));
  const StoredPixel last = displayed_to_stored(orientation, stored_width, stored_height,
                                               static_cast<std::uint32_t>(a.left + a.c_end - 1),
                                               static_cast<std::uint32_t>(a.top + a.t_end - 1));
  // Mirroring can put `first` right of or below `last`, hence the min and max; the + 1 makes the
  // far ends exclusive.
  return StoredRect{std::min(first.column, last.column), std::min(first.row, last.row),
                    std::max(first.column, last.column) + 1, std::max(first.row, last.row) + 1};
}

void blend_mark(PixelBuffer& pixels, std::uint32_t orientation, const Mark& mark, MarkCorner corner, float opacity,
                const MarkColours& colours) {
  blend_mark(PixelWindow{pixels, 0, 0, pixels.width, pixels.height}, orientation, mark, corner, opacity, colours);
}

void blend_mark(PixelWindow window, std::uint32_t orientation, const Mark& mark, MarkCorner corner, float opacity,
                const MarkColours& colours) {
  // Clipping uses the size of the whole image, not of the window, because `corner` and the
  // orientation refer to the whole image.
  const PaddedArea area = padded_area(window.image_width, window.image_height, orientation, mark, corner);
  const std::int64_t pad = mark.shadow_margin;
  const std::int64_t mw = mark.image.width, mh = mark.image.height;
  const bool logo = !colours.per_pixel.empty();
  PixelBuffer& pixels = window.pixels;
  const unsigned channels = pixels.channels;

  for (std::int64_t t = area.t_begin; t < area.t_end; ++t) {
    // Negative or at least mh in the shadow margin, where coverage stays 0 and only the shadow is
    // drawn.
    const std::int64_t mark_row = t - pad;
    const bool row_in_mark = mark_row >= 0 && mark_row < mh;
    const float* shadow = mark.shadow.data() + t * area.padded_w;
    for (std::int64_t c = area.c_begin; c < area.c_end; ++c) {
      const std::int64_t mark_col = c - pad;
      float a = 0;
      float colour[3] = {colours.solid[0], colours.solid[1], colours.solid[2]};
      if (row_in_mark && mark_col >= 0 && mark_col < mw) {
        const std::size_t at = static_cast<std::size_t>(mark_row * mw + mark_col);
        a = mark.image.coverage[at];
        if (logo)
          for (int k = 0; k < 3; ++k) colour[k] = colours.per_pixel[at * 3 + k];
      }
      // The shadow shows only where the mark leaves room: at a = 0, full shadow and opacity 1,
      // total is 0.45 and a code of 200 becomes 110.
      const float total = (a + kShadowStrength * shadow[c] * (1 - a)) * opacity;
      if (!(total > 0)) continue;
      // The mark's share alone. The shadow is black, so it adds no colour and only lowers the (1 -
      // total) share of the old pixel.
      const float own = opacity * a;

      const StoredPixel stored = displayed_to_stored(orientation, window.image_width, window.image_height,
                                                     static_cast<std::uint32_t>(area.left + c),
                                                     static_cast<std::uint32_t>(area.top + t));
      // Tested before the subtractions, which are unsigned and would wrap.
      if (stored.column < window.left || stored.row < window.top) continue;
      const std::uint32_t column = stored.column - window.left, row = stored.row - window.top;
      if (column >= pixels.width || row >= pixels.height) continue;
      std::uint8_t* px = pixels.data.data() + (std::size_t{row} * pixels.width + column) * channels;
      for (unsigned k = 0; k < channels; ++k) {
        // A fully opaque mark pixel replaces the old code, dropping any fraction. Otherwise the
        // mix is rounded: own = total = 0.5 with colour 255 over 100 gives floor(127.5 + 50 + 0.5)
        // = 178.
        if (own >= 1)
          px[k] = code_byte(std::trunc(colour[k]));
        else
          px[k] = code_byte(std::floor(own * colour[k] + (1 - total) * px[k] + 0.5f));
      }
    }
  }
}

}  // namespace kestrova
