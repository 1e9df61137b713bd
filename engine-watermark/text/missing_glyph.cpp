#include "engine-watermark/text/missing_glyph.h"

#include <hb-ot.h>
#include <hb.h>

#include <algorithm>

#include "engine-watermark/text/glyph_path.h"
#include "engine-watermark/text/shaping_face.h"

namespace kestrova {
namespace {

// Proportions of the em: bold enough to read at watermark sizes next to the
// built-in Bold faces, narrow enough to stay a box in a narrow advance.
constexpr float kStroke = 0.06f;
constexpr float kSideBearing = 0.06f;
constexpr float kCapHeightWithoutMetrics = 0.7f;

}  // namespace

MissingGlyphBox missing_glyph_box(const ShapingFace& face) {
  const float em = static_cast<float>(face.units_per_em());
  // However narrow: the shaper starts the next character there, and a box
  // any wider would run into it.
  const float advance = std::max(0.0f, static_cast<float>(hb_font_get_glyph_h_advance(face.font(), 0)));

  hb_position_t cap_height = 0;
  float top = kCapHeightWithoutMetrics * em;
  if (hb_ot_metrics_get_position(face.font(), HB_OT_METRICS_TAG_CAP_HEIGHT, &cap_height) && cap_height > 0 &&
      cap_height <= em)
    top = static_cast<float>(cap_height);

  const float bearing = std::min(kSideBearing * em, advance / 8);
  const float left = bearing;
  const float right = advance - bearing;
  const float stroke = std::min({kStroke * em, (right - left) / 4, top / 4});
  return MissingGlyphBox{left, 0, right, top, stroke};
}

void draw_missing_glyph_box(const ShapingFace& face, GlyphPathBuilder& builder) {
  const MissingGlyphBox box = missing_glyph_box(face);
  // No room at all: nothing to draw, as for a glyph without an outline.
  if (!(box.right > box.left)) return;
  GlyphPath& path = builder.path();
  const auto corner = [&](float x, float y) { return builder.place(x, y); };
  // Outside counter-clockwise in font units, inside clockwise.
  path.move_to(corner(box.left, box.bottom));
  path.line_to(corner(box.right, box.bottom));
  path.line_to(corner(box.right, box.top));
  path.line_to(corner(box.left, box.top));
  path.close();
  const float l = box.left + box.stroke, r = box.right - box.stroke;
  const float b = box.bottom + box.stroke, t = box.top - box.stroke;
  path.move_to(corner(l, b));
  path.line_to(corner(l, t));
  path.line_to(corner(r, t));
  path.line_to(corner(r, b));
  path.close();
}

}  // namespace kestrova
