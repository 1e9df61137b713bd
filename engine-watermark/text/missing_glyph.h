// What is drawn for glyph 0, the glyph a face gives a character it does not
// have: a plain hollow box, never the face's own glyph 0 artwork, which a
// font may fill with anything (a logo, a symbol of its maker).
#pragma once

#include <cstdint>

namespace kestrova {

class ShapingFace;
class GlyphPathBuilder;

// The box in font units, y up: the outer edges and the width of its sides.
struct MissingGlyphBox {
  float left, bottom, right, top;
  float stroke;
};

// Within the advance the shaper gave glyph 0, so the pen and the drawing
// agree; from the baseline to the cap height.
MissingGlyphBox missing_glyph_box(const ShapingFace& face);

// Adds the box to the path as two contours of opposite direction, so the
// non-zero fill leaves its inside empty.
void draw_missing_glyph_box(const ShapingFace& face, GlyphPathBuilder& builder);

}  // namespace kestrova
