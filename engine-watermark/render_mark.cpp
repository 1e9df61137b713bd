/*
 * Produces a finished mark from the options in three steps: content, size, shadow. Text and logo
 * each yield a height-to-width ratio, which mark_size turns into pixel dimensions for the
 * displayed image before anything is rasterised at that size. Both paths meet again as a
 * MarkImage, to which render_mark adds the shadow. An error at any step returns at once, so no
 * partial mark reaches the caller.
 */
#include "engine-watermark/render_mark.h"

#include "engine-watermark/composite/drop_shadow.h"
#include "engine-watermark/composite/logo_mark.h"
#include "engine-watermark/composite/mark_size.h"
#include "engine-watermark/logo/logo_digest.h"
#include "engine-watermark/logo/png_logo.h"
#include "engine-watermark/logo/read_logo.h"
#include "engine-watermark/text/font_set.h"
#include "engine-watermark/text/text_mark.h"

namespace kestrova {
namespace {

// An SVG can be drawn at any size; a PNG is enlarged at most twofold.
constexpr double kSvgWidthCap = 4096;
constexpr double kPngEnlargement = 2;

// Scoped to the file, with its own detail code, so callers can tell it from a failed read.
EngineError logo_changed() {
  EngineError e;
  e.message = "watermark logo changed";
  e.detail = "logoChanged";
  e.scope = ErrorScope::file;
  e.kind = ErrorKind::io;
  return e;
}

Expected<MarkImage> render_text(const TextMark& text, std::uint32_t W, std::uint32_t H, std::uint32_t size) {
  FontSet& fonts = FontSet::process();
  const std::vector<ShapedGlyph> glyphs = layout_text(fonts, text.text);
  const std::optional<InkBox> ink = text_ink_bounds(fonts, glyphs);
  // Without ink there is no box to take a ratio from, so this must come before the division.
  if (!ink) return engine_error(ErrorKind::init, "watermark.text: nothing to draw", "badRequest");
  const double ratio = (ink->max_y - ink->min_y) / (ink->max_x - ink->min_x);
  const MarkSize mark = mark_size(W, H, size, ratio, std::nullopt);
  return render_text_mark(fonts, glyphs, *ink, mark.width, mark.height);
}

Expected<MarkImage> render_logo(const LogoMark& logo, std::string_view source, std::uint32_t W, std::uint32_t H,
                                std::uint32_t size) {
  Expected<std::vector<std::uint8_t>> bytes = read_logo(source);
  if (!bytes) return std::move(bytes).error();
  // The digest is taken over the very bytes loaded below, so a file replaced after this read has
  // no effect on the mark.
  if (hex_digest(sha256_digest(*bytes)) != logo.sha256) return logo_changed();

  LoadedLogo loaded;
  double ratio, width_cap;
  if (logo.format == LogoFormat::svg) {
    Expected<SvgLogo> svg = load_svg_logo(*bytes);
    if (!svg) return std::move(svg).error();
    ratio = static_cast<double>(svg->height) / svg->width;
    width_cap = kSvgWidthCap;
    loaded = std::move(svg).value();
  } else {
    Expected<RgbaImage> png = load_png_logo(*bytes, kWatermarkPngSide);
    if (!png) return std::move(png).error();
    ratio = static_cast<double>(png->height) / png->width;
    // A PNG 300 pixels wide may be drawn up to 600 wide. The constant is a double, so the product
    // can't wrap.
    width_cap = kPngEnlargement * png->width;
    loaded = std::move(png).value();
  }
  const MarkSize mark = mark_size(W, H, size, ratio, width_cap);
  return prepare_logo_mark(loaded, mark.width, mark.height);
}

}  // namespace

Expected<std::shared_ptr<const Mark>> render_mark(const WatermarkOptions& options, std::string_view logo_source,
                                                  std::uint32_t W, std::uint32_t H) {
  Expected<MarkImage> image = std::holds_alternative<TextMark>(options.mark)
                                  ? render_text(std::get<TextMark>(options.mark), W, H, options.size)
                                  : render_logo(std::get<LogoMark>(options.mark), logo_source, W, H, options.size);
  if (!image) return std::move(image).error();
  // The shadow scales with the image: one unit is W / 2048 pixels.
  const double unit = W / 2048.0;
  // At W = 4096 the unit is 2, and drop_shadow receives 3 and 2.
  return std::make_shared<const Mark>(drop_shadow(std::move(image).value(), 1.5 * unit, unit));
}

}  // namespace kestrova
