/*
 * Puts a text or logo mark on a decoded image in two stages. prepare_watermark checks the request,
 * gets the mark from the cache or renders it, and works out colours, corner and reach without
 * touching a pixel; draw_prepared_mark then blends the result into a window of stored pixels.
 * apply_watermark runs both over a whole buffer. Sizes and placement use the displayed sides,
 * while the blend is given the stored sides and the orientation.
 */
#include "engine-watermark/watermark.h"

#include "engine-watermark/color/color_target.h"
#include "engine-watermark/composite/blend_mark.h"
#include "engine-watermark/composite/place_mark.h"
#include "imaging/image_bytes.h"
#include "engine-watermark/render_mark.h"

namespace kestrova {
namespace {

EngineError unexpected_layout() {
  EngineError e = engine_error(ErrorKind::encode_failed, "watermark: unexpected pixel layout");
  e.scope = ErrorScope::file;
  return e;
}

// Accepts only grey or RGB buffers whose length is exactly what width, height and channels call
// for, neither shorter nor longer.
bool layout_ok(const PixelBuffer& p) {
  if (p.channels != 1 && p.channels != 3) return false;
  const std::optional<std::size_t> bytes = image_bytes(p.width, p.height, p.channels);
  return bytes && *bytes == p.data.size();
}

std::uint32_t spot_for(const Spots& spots, ShapeClass shape) {
  switch (shape) {
    case ShapeClass::landscape: return spots.landscape;
    case ShapeClass::portrait: return spots.portrait;
    default: return spots.square;
  }
}

std::array<float, 3> device_codes(const ColorTarget& target, double r, double g, double b) {
  return encode_device(target, to_device_linear(target, r, g, b));
}

// The codes are made per image: they depend on the image's profile, which
// the cached mark does not.
MarkColours mark_colours(const ColorTarget& target, const WatermarkOptions& options, const Mark& mark) {
  MarkColours colours;
  if (const auto* text = std::get_if<TextMark>(&options.mark)) {
    // White and black are 1 and 0 in linear light as well as in encoded values, so the level needs
    // no conversion before device_codes.
    const double level = text->color == WatermarkColor::white ? 1 : 0;
    colours.solid = device_codes(target, level, level, level);
    return colours;
  }
  const std::vector<float>& linear = mark.image.colours;
  const std::size_t count = mark.image.coverage.size();
  // Three codes for each mark pixel, even when the image is grey: pixel 2 fills entries 6 to 8.
  // Skipped pixels keep the zeros set here.
  colours.per_pixel.assign(count * 3, 0);
  for (std::size_t i = 0; i < count; ++i) {
    // An uncovered pixel draws only the shadow, whose colour is black.
    if (!(mark.image.coverage[i] > 0)) continue;
    const std::array<float, 3> codes = device_codes(target, linear[i * 3], linear[i * 3 + 1], linear[i * 3 + 2]);
    for (int k = 0; k < 3; ++k) colours.per_pixel[i * 3 + k] = static_cast<std::uint8_t>(codes[k]);
  }
  return colours;
}

}  // namespace

Expected<PreparedMark> prepare_watermark(MarkCache& cache, std::uint32_t stored_width, std::uint32_t stored_height,
                                         std::uint8_t channels, std::uint32_t orientation,
                                         std::optional<std::span<const std::uint8_t>> profile,
                                         const WatermarkOptions& options,
                                         std::optional<std::string_view> logo_source, const CancelToken& cancel) {
  if (std::optional<std::string> refused = check_watermark(options))
    return engine_error(ErrorKind::init, std::move(*refused), "badRequest");
  // There is no buffer to measure yet, so only the channel count and the existence of a byte size
  // are checked; apply_watermark compares the real length itself.
  if ((channels != 1 && channels != 3) || !image_bytes(stored_width, stored_height, channels))
    return unexpected_layout();

  // W and H are the displayed sides: an image stored as 4000 × 3000 whose orientation swaps them
  // is classed, rendered for and placed as 3000 × 4000.
  const bool swaps = orientation_swaps_sides(orientation);
  const std::uint32_t W = swaps ? stored_height : stored_width;
  const std::uint32_t H = swaps ? stored_width : stored_height;
  const std::uint32_t spot = spot_for(options.spots, shape_class(W, H));
  ColorTargetResult colour = build_color_target(profile, channels);

  const bool logo = std::holds_alternative<LogoMark>(options.mark);
  // This comes before the cache lookup, so a logo request without a source is refused even if its
  // mark is already cached.
  if (logo && !logo_source) return engine_error(ErrorKind::init, "watermark.logoPath", "badRequest");

  const std::string key = mark_key(options);
  // The displayed size is part of the lookup, because render_mark makes the mark for W and H. The
  // profile is not, so images with different profiles can share an entry.
  std::shared_ptr<const Mark> mark = cache.lookup_mark(key, W, H, options.size);
  if (!mark) {
    Expected<std::shared_ptr<const Mark>> made = render_mark(options, logo ? *logo_source : "", W, H);
    if (!made) return std::move(made).error();
    mark = std::move(made).value();
    cache.insert_mark(key, W, H, options.size, mark);
  }
  // The mark is stored before this check, so the rendering work of a cancelled request is not
  // thrown away.
  if (std::optional<EngineError> cancelled = check_cancelled(cancel)) return *cancelled;

  PreparedMark prepared;
  prepared.colours = mark_colours(colour.target, options, *mark);
  prepared.corner = place_mark(W, H, mark->image.width, mark->image.height, spot);
  // The option is a percentage: 35 becomes 0.35.
  prepared.opacity = static_cast<float>(options.opacity) / 100.0f;
  prepared.orientation = orientation;
  prepared.stored_width = stored_width;
  prepared.stored_height = stored_height;
  prepared.channels = channels;
  prepared.reach = blend_reach(stored_width, stored_height, orientation, *mark, prepared.corner);
  prepared.placement = WatermarkPlacement{static_cast<std::int32_t>(prepared.corner.x),
                                          static_cast<std::int32_t>(prepared.corner.y), mark->image.width,
                                          mark->image.height, colour.icc_fallback};
  // Moved last, because the colours, corner, reach and placement above all read through `mark`,
  // which is null after the move.
  prepared.mark = std::move(mark);
  return prepared;
}

// A window with another channel count is left untouched and no error is reported. `left` and `top`
// are the window's offset in the stored image: one that starts at stored row 900 passes 900 as
// `top`. The full stored size goes along, since the window's own size does not tell where the
// image ends.
void draw_prepared_mark(const PreparedMark& prepared, PixelBuffer& window, std::uint32_t left, std::uint32_t top) {
  if (window.channels != prepared.channels) return;
  blend_mark(PixelWindow{window, left, top, prepared.stored_width, prepared.stored_height}, prepared.orientation,
             *prepared.mark, prepared.corner, prepared.opacity, prepared.colours);
}

Expected<WatermarkPlacement> apply_watermark(MarkCache& cache, PixelBuffer& pixels, std::uint32_t orientation,
                                             std::optional<std::span<const std::uint8_t>> profile,
                                             const WatermarkOptions& options,
                                             std::optional<std::string_view> logo_source, const CancelToken& cancel) {
  // prepare_watermark makes this check again; doing it here first means that a request with both
  // bad options and a bad buffer is answered with the options error.
  if (std::optional<std::string> refused = check_watermark(options))
    return engine_error(ErrorKind::init, std::move(*refused), "badRequest");
  if (!layout_ok(pixels)) return unexpected_layout();
  Expected<PreparedMark> prepared = prepare_watermark(cache, pixels.width, pixels.height, pixels.channels,
                                                      orientation, profile, options, logo_source, cancel);
  if (!prepared) return std::move(prepared).error();
  // The buffer is the whole stored image, so the window starts at 0, 0. Its channel count was the
  // one prepared for, so the draw does not return early.
  draw_prepared_mark(*prepared, pixels, 0, 0);
  return prepared->placement;
}

}  // namespace kestrova
