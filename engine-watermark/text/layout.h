// One line of watermark text turned into positioned glyphs: bidirectional
// order, a face for every character from the FontSet, each font run shaped
// on its own.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace kestrova {

class FontSet;

// Positions are in em units (font units over the face's units per em), so
// faces of different em sizes line up; y grows upward.
struct ShapedGlyph {
  std::uint64_t face;
  double x;
  double y;
  std::uint16_t glyph;

  bool operator==(const ShapedGlyph&) const = default;
};

// The glyphs in visual order, left to right. Never fails: a character no
// face has is shaped with face 0, and a run whose system face cannot be
// loaded adds nothing.
std::vector<ShapedGlyph> layout_text(FontSet& fonts, std::string_view utf8);
std::vector<ShapedGlyph> layout_text(std::string_view utf8);

}  // namespace kestrova
