/*
 * Turns untrusted SVG bytes into a parsed, measured logo, and that logo into pixels. Loading
 * sanitises the text once, then gives the same text to librsvg for drawing and to a separate model
 * for checking, so both see one document. The librsvg handle travels inside the SvgLogo, which
 * lets one loaded logo be drawn at several sizes. Rendering relies on a logo that loading
 * accepted: it dereferences the tree and divides by the stored width and height. Cairo draws
 * premultiplied tiles straight into the result, and one last pass over the whole buffer makes them
 * straight RGBA.
 */
#include "engine-watermark/logo/svg_logo.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>

#include "engine-watermark/logo/logo_refused.h"
#include "engine-watermark/svg/svg_render_model.h"
#include "engine-watermark/svg/svg_sanitize.h"
#include "imaging/image_bytes.h"

namespace kestrova {

struct SvgRenderTree {
  RsvgHandle* handle = nullptr;
};

// Drops the one reference taken when the text was parsed, then the wrapper. A unique_ptr never
// calls its deleter with null, so tree needs no check.
void SvgRenderTreeDeleter::operator()(SvgRenderTree* tree) const {
  if (tree->handle != nullptr) g_object_unref(tree->handle);
  delete tree;
}

namespace {

constexpr double kDpi = 96;
constexpr double kFontSize = 12;
constexpr double kDefaultSide = 100;
constexpr float kMaxAspect = 8;
// Keeps a row of 4-byte pixels within what the rasteriser's int strides hold.
constexpr std::uint32_t kMaxRenderWidth = 536'870'911;
// The rasteriser's largest surface side; larger renders go in tiles.
constexpr std::uint32_t kMaxTileSide = 32'767;

// A length of the root element in user units; false for a percentage,
// which leaves the size to the viewBox or the default.
bool user_units(gboolean given, const RsvgLength& length, double& units) {
  // The output is written only when the result is true, so the caller's default survives an absent
  // or percentage length. At 96 dpi both 25.4 mm and 72 pt give 96 units, and 10 ex gives 60.
  if (!given) return false;
  switch (length.unit) {
    case RSVG_UNIT_PERCENT: return false;
    case RSVG_UNIT_PX: units = length.length; return true;
    case RSVG_UNIT_EM: units = length.length * kFontSize; return true;
    case RSVG_UNIT_EX: units = length.length * kFontSize / 2; return true;
    case RSVG_UNIT_IN: units = length.length * kDpi; return true;
    case RSVG_UNIT_CM: units = length.length * kDpi / 2.54; return true;
    case RSVG_UNIT_MM: units = length.length * kDpi / 25.4; return true;
    case RSVG_UNIT_PT: units = length.length * kDpi / 72; return true;
    case RSVG_UNIT_PC: units = length.length * kDpi / 6; return true;
  }
  return false;
}

// The document's size as its width, height and viewBox give it: a missing
// side follows the viewBox's aspect, or the viewBox itself, or 100.
void document_size(RsvgHandle* handle, double& width, double& height) {
  gboolean has_width = FALSE, has_height = FALSE, has_viewbox = FALSE;
  RsvgLength w{}, h{};
  RsvgRectangle box{};
  rsvg_handle_get_intrinsic_dimensions(handle, &has_width, &w, &has_height, &h, &has_viewbox, &box);
  width = height = kDefaultSide;
  const bool given_w = user_units(has_width, w, width);
  const bool given_h = user_units(has_height, h, height);
  // Written as negated comparisons so that a NaN side counts as unusable too. Without a usable
  // viewBox, a side that was not given stays at 100.
  if ((given_w && given_h) || !has_viewbox || !(box.width > 0) || !(box.height > 0)) return;
  // A width of 100 with a 200 × 50 viewBox gives a height of 25.
  if (given_w) height = width * box.height / box.width;
  else if (given_h) width = height * box.width / box.height;
  else width = box.width, height = box.height;
}

// The aspect limit holds in both directions and includes its end: 800 × 100 passes and 801 × 100
// does not.
bool acceptable_size(float w, float h) {
  return std::isfinite(w) && std::isfinite(h) && w > 0 && h > 0 && h / w <= kMaxAspect && w / h <= kMaxAspect;
}

// One tile of the render, drawn straight into its place in `pixels`.
bool render_tile(RsvgHandle* handle, const SvgLogo& logo, unsigned char* pixels, std::uint32_t stride_pixels,
                 std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h, double sx, double sy) {
  // The stride is that of the whole image, so each tile row steps over its neighbours' pixels. The
  // tile at x = 32767, y = 0 starts at byte 131068.
  unsigned char* origin = pixels + (std::size_t{y} * stride_pixels + x) * 4;
  cairo_surface_t* surface = cairo_image_surface_create_for_data(origin, CAIRO_FORMAT_ARGB32, static_cast<int>(w),
                                                                 static_cast<int>(h),
                                                                 static_cast<int>(stride_pixels * 4));
  cairo_t* cr = cairo_create(surface);
  // The shift comes before the scale because x and y are output pixels; after it, they would be
  // multiplied by sx and sy and the tiles would not join up.
  cairo_translate(cr, -static_cast<double>(x), -static_cast<double>(y));
  cairo_scale(cr, sx, sy);
  const RsvgRectangle viewport{0, 0, logo.width, logo.height};
  GError* error = nullptr;
  // Cairo records failures in the context instead of returning them, so a surface that could not
  // be created shows up only in this status.
  const bool drawn = rsvg_handle_render_document(handle, cr, &viewport, &error) &&
                     cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  if (error != nullptr) g_error_free(error);
  cairo_destroy(cr);
  // Finishing makes cairo complete its drawing and let go of the caller's memory before those
  // pixels are read.
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
  return drawn;
}

// Premultiplied native-endian ARGB words to straight R, G, B, A bytes.
void to_straight_rgba(std::vector<std::uint8_t>& pixels) {
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    std::uint32_t argb = 0;
    // Copying the word whole keeps the shifts below right on either byte order.
    std::memcpy(&argb, &pixels[i], 4);
    const unsigned alpha = argb >> 24;
    std::uint8_t rgb[3] = {static_cast<std::uint8_t>(argb >> 16), static_cast<std::uint8_t>(argb >> 8),
                           static_cast<std::uint8_t>(argb)};
    if (alpha != 255) {
      for (std::uint8_t& c : rgb) {
        // Undoes the premultiplication with rounding: a stored 20 at alpha 51 becomes 100. Alpha 0
        // must skip the division, and the cap at 255 catches a colour larger than its alpha.
        const double straight = alpha == 0 ? 0 : std::floor(c / (alpha / 255.0) + 0.5);
        c = static_cast<std::uint8_t>(std::min(255.0, straight));
      }
    }
    pixels[i] = rgb[0];
    pixels[i + 1] = rgb[1];
    pixels[i + 2] = rgb[2];
    pixels[i + 3] = static_cast<std::uint8_t>(alpha);
  }
}

}  // namespace

Expected<SvgLogo> load_svg_logo(std::span<const std::uint8_t> bytes) {
  OrErrorText<std::string> text = sanitize_svg_text(bytes);
  if (!text) return logo_refused(text.error());

  SvgLogo logo;
  logo.text = std::move(text).value();
  // No base file: nothing the text names can be loaded from outside.
  GError* error = nullptr;
  RsvgHandle* handle =
      rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(logo.text.data()), logo.text.size(), &error);
  if (error != nullptr) g_error_free(error);
  if (handle == nullptr) return logo_refused("SVG parse");
  // The logo takes the handle at once, so every refusal below releases it.
  logo.tree.reset(new SvgRenderTree{handle});
  // The same dpi as in user_units, so that physical lengths inside the drawing agree with the
  // measured size.
  rsvg_handle_set_dpi(handle, kDpi);

  OrErrorText<SvgModelGroup> model = build_svg_render_model(logo.text);
  if (!model) return logo_refused(model.error());
  std::uint32_t nodes = 0;
  // The model serves only this check and is not kept; drawing uses the librsvg handle.
  if (std::optional<std::string_view> reason = check_svg_tree(*model, 0, nodes)) return logo_refused(*reason);

  double width = 0, height = 0;
  document_size(handle, width, height);
  logo.width = static_cast<float>(width);
  logo.height = static_cast<float>(height);
  // Checked after narrowing to float, because these are the values rendering divides by, and a
  // tiny double can become 0.
  if (!acceptable_size(logo.width, logo.height)) return logo_refused("SVG size");
  return logo;
}

Expected<RgbaImage> render_svg_logo(const SvgLogo& logo, std::uint32_t width, std::uint32_t height) {
  if (width > kMaxRenderWidth) return logo_refused("SVG render size");
  const std::optional<std::size_t> size = image_bytes(width, height, 4);
  if (width == 0 || height == 0 || !size) return logo_refused("SVG render size");
  RgbaImage image{width, height, {}};
  try {
    // Zero bytes are transparent pixels, so whatever the document leaves unpainted stays clear.
    image.pixels.assign(*size, 0);
  } catch (const std::bad_alloc&) {
    EngineError e = engine_error(ErrorKind::out_of_memory, "out of memory");
    e.scope = ErrorScope::file;
    return e;
  }

  // Each axis has its own scale: a 50 × 25 logo drawn at 200 × 50 gets 4 and 2.
  const double sx = width / static_cast<double>(logo.width);
  const double sy = height / static_cast<double>(logo.height);
  // A tile's rows times the row stride must stay within an int.
  const std::uint32_t tile_h = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(kMaxTileSide, INT_MAX / (std::uint64_t{width} * 4)));
  // At a width of 40000 the stride is 160000 bytes, so tiles are 13421 rows high and the columns
  // are 32767 and 7233 wide. The width limit above keeps tile_h at 1 or more, without which this
  // loop would not advance.
  for (std::uint32_t y = 0; y < height; y += tile_h) {
    for (std::uint32_t x = 0; x < width; x += kMaxTileSide) {
      const std::uint32_t w = std::min(kMaxTileSide, width - x);
      const std::uint32_t h = std::min(tile_h, height - y);
      if (!render_tile(logo.tree->handle, logo, image.pixels.data(), width, x, y, w, h, sx, sy))
        return logo_refused("SVG render");
    }
  }
  // Must run once, after the last tile: it reorders the bytes in place, and cairo can't draw over
  // the result.
  to_straight_rgba(image.pixels);
  return image;
}

}  // namespace kestrova
