/*
 * Measures the ink of shaped glyphs and fills the same glyphs into a coverage mask with cairo. A
 * caller takes the ink box from text_ink_bounds and hands it with a pixel size to
 * render_text_mark, which gathers the outlines in one GlyphPath, replays it onto an 8-bit alpha
 * surface and copies that out as floats. Both passes skip a glyph whose face cannot be had, so box
 * and drawing agree. The box has y up, the pixels have y down.
 */
#include "engine-watermark/text/text_mark.h"

#include <cairo.h>

#include <algorithm>
#include <memory>

#include "engine-watermark/text/font_set.h"
#include "engine-watermark/text/glyph_path.h"

namespace kestrova {
namespace {

EngineError text_render_error() {
  EngineError error = engine_error(ErrorKind::encode_failed, "watermark: text render");
  error.scope = ErrorScope::file;
  return error;
}

struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};

// Quadratic segments become the cubics cairo draws, with the same shape.
void add_to_cairo(cairo_t* cr, const GlyphPath& path) {
  // The points are one flat list that the verbs use up in order: one for a move or line, two for a
  // quadratic, three for a cubic, none for a close. Verbs and points must therefore match.
  const std::vector<PathPoint>& p = path.points();
  std::size_t at = 0;
  PathPoint current{0, 0};
  for (PathVerb verb : path.verbs()) {
    switch (verb) {
      case PathVerb::move:
        current = p[at++];
        cairo_move_to(cr, current.x, current.y);
        break;
      case PathVerb::line:
        current = p[at++];
        cairo_line_to(cr, current.x, current.y);
        break;
      case PathVerb::quadratic: {
        const PathPoint c = p[at], e = p[at + 1];
        at += 2;
        // Each cubic control lies two thirds of the way from an end point to the quadratic's
        // control. With x running from 0 to 6 and the control at 3, they land at 2 and 4.
        cairo_curve_to(cr, current.x + 2.0 / 3 * (c.x - current.x), current.y + 2.0 / 3 * (c.y - current.y),
                       e.x + 2.0 / 3 * (c.x - e.x), e.y + 2.0 / 3 * (c.y - e.y), e.x, e.y);
        current = e;
        break;
      }
      case PathVerb::cubic:
        cairo_curve_to(cr, p[at].x, p[at].y, p[at + 1].x, p[at + 1].y, p[at + 2].x, p[at + 2].y);
        current = p[at + 2];
        at += 3;
        break;
      case PathVerb::close:
        cairo_close_path(cr);
        break;
    }
  }
}

}  // namespace

std::optional<InkBox> text_ink_bounds(FontSet& fonts, std::span<const ShapedGlyph> glyphs) {
  std::optional<InkBox> ink;
  for (const ShapedGlyph& g : glyphs) {
    const ShapingFace* face = fonts.shaping_face(g.face);
    if (face == nullptr) continue;
    GlyphPath path;
    // The builder turns y over on its own, which render_text_mark relies on; the scale of -1
    // cancels that here, so the box keeps y up.
    GlyphPathBuilder builder(path, 0, 0, 1, -1);
    draw_glyph_outline(*face, g.glyph, builder);
    if (path.command_count() < 2) continue;
    const std::optional<PathBox> box = path.tight_bounds();
    if (!box) continue;
    const double upem = face->units_per_em();
    // Font units become ems, then move to the pen: with 1000 units per em, an outline from 50 to
    // 550 at pen 1.2 covers 1.25 to 1.75.
    const InkBox glyph_ink{box->min_x / upem + g.x, box->min_y / upem + g.y, box->max_x / upem + g.x,
                           box->max_y / upem + g.y};
    if (!ink) {
      ink = glyph_ink;
    } else {
      ink->min_x = std::min(ink->min_x, glyph_ink.min_x);
      ink->min_y = std::min(ink->min_y, glyph_ink.min_y);
      ink->max_x = std::max(ink->max_x, glyph_ink.max_x);
      ink->max_y = std::max(ink->max_y, glyph_ink.max_y);
    }
  }
  // The negated comparisons refuse a NaN extent as well as an empty one; render_text_mark divides
  // by both extents.
  if (!ink || !(ink->max_x - ink->min_x > 0) || !(ink->max_y - ink->min_y > 0)) return std::nullopt;
  return ink;
}

Expected<MarkImage> render_text_mark(FontSet& fonts, std::span<const ShapedGlyph> glyphs, const InkBox& ink,
                                     std::uint32_t width, std::uint32_t height) {
  // Pixels per em, separately for each axis: ink from 0.1 to 2.1 in a mark 400 wide gives 200, so
  // a pen at 0.6 starts at column 100.
  const double sx = width / (ink.max_x - ink.min_x);
  const double sy = height / (ink.max_y - ink.min_y);
  GlyphPath path;
  for (const ShapedGlyph& g : glyphs) {
    const ShapingFace* face = fonts.shaping_face(g.face);
    if (face == nullptr) continue;
    const double upem = face->units_per_em();
    GlyphPathBuilder builder(path, static_cast<float>(sx * (g.x - ink.min_x)),
                             static_cast<float>(sy * (ink.max_y - g.y)), static_cast<float>(sx / upem),
                             static_cast<float>(sy / upem));
    draw_glyph_outline(*face, g.glyph, builder);
  }
  if (path.command_count() < 2 || !path.tight_bounds()) return text_render_error();

  // The rasteriser refuses sides over 32767 and sizes it cannot allocate:
  // both come back as an error surface, never a crash.
  if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX) return text_render_error();
  std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(
      cairo_image_surface_create(CAIRO_FORMAT_A8, static_cast<int>(width), static_cast<int>(height)));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return text_render_error();
  std::unique_ptr<cairo_t, ContextDeleter> cr(cairo_create(surface.get()));
  cairo_set_antialias(cr.get(), CAIRO_ANTIALIAS_GRAY);
  // All glyphs share one path, so where neighbours wound the same way overlap the area stays
  // filled; the even-odd rule would cut holes there.
  cairo_set_fill_rule(cr.get(), CAIRO_FILL_RULE_WINDING);
  cairo_set_operator(cr.get(), CAIRO_OPERATOR_OVER);
  cairo_set_source_rgba(cr.get(), 1, 1, 1, 1);
  add_to_cairo(cr.get(), path);
  cairo_fill(cr.get());
  cairo_surface_flush(surface.get());
  // A cairo context keeps its first error, so this one check covers every drawing call above.
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return text_render_error();

  MarkImage mark;
  mark.width = width;
  mark.height = height;
  mark.coverage.resize(std::size_t{width} * height);
  const unsigned char* pixels = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  for (std::uint32_t y = 0; y < height; ++y) {
    // Cairo may pad its rows, so the source steps by stride while the output is packed by width.
    const unsigned char* row = pixels + static_cast<std::size_t>(y) * stride;
    float* out = mark.coverage.data() + std::size_t{y} * width;
    for (std::uint32_t x = 0; x < width; ++x) out[x] = row[x] / 255.0f;
  }
  return mark;
}

}  // namespace kestrova
