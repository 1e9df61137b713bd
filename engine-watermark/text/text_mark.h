// The ink that laid-out text leaves, and the text drawn as coverage into a
// mark of a given pixel size.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "engine-protocol/expected.h"
#include "engine-watermark/mark.h"
#include "engine-watermark/text/layout.h"

namespace kestrova {

// The union of the glyphs' tight outline bounds, in em units, y up.
struct InkBox {
  double min_x, min_y, max_x, max_y;
};

// Nothing when no glyph has an outline, or the ink has no width or height.
// Glyphs without ink (spaces) move the pen but do not widen the box.
std::optional<InkBox> text_ink_bounds(FontSet& fonts, std::span<const ShapedGlyph> glyphs);

// The text filled into width × height pixels, the ink box stretched to the
// whole mark (the top of the ink on row 0): anti-aliased, non-zero winding.
// The mark has coverage only; its colour is applied per image. Fails with
// "watermark: text render" when there is nothing to fill or the rasteriser
// refuses the size.
Expected<MarkImage> render_text_mark(FontSet& fonts, std::span<const ShapedGlyph> glyphs, const InkBox& ink,
                                     std::uint32_t width, std::uint32_t height);

}  // namespace kestrova
