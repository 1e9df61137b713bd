/*
 * Turns each embedded font, given by its begin and end symbols, into its bytes, its `cmap` table
 * and a shaping face. The first request parses all the fonts, and later requests get the same
 * array. The spans point into the program's read-only data, so they stay valid for the life of the
 * process.
 */
#include "engine-watermark/text/builtin_fonts.h"

#include <stdexcept>

#include "engine-watermark/text/font_tables.h"

// The font files, placed in the program's read-only data by
// builtin_font_data.cpp.
extern "C" {
extern const std::uint8_t kestrova_font_latin[], kestrova_font_latin_end[];
extern const std::uint8_t kestrova_font_hebrew[], kestrova_font_hebrew_end[];
extern const std::uint8_t kestrova_font_arabic[], kestrova_font_arabic_end[];
}

namespace kestrova {
namespace {

BuiltinFont parse_builtin(const std::uint8_t* begin, const std::uint8_t* end) {
  const std::span<const std::uint8_t> bytes(begin, end);
  const std::optional<TableDirectory> directory = TableDirectory::parse(bytes, 0);
  std::optional<std::span<const std::uint8_t>> cmap;
  if (directory) cmap = directory->table("cmap");
  std::unique_ptr<ShapingFace> face = ShapingFace::borrow(bytes, 0);
  if (!cmap || !face) throw std::logic_error("a built-in font does not parse");
  return BuiltinFont{bytes, *cmap, std::move(face)};
}

}  // namespace

const std::array<BuiltinFont, kBuiltinFontCount>& builtin_fonts() {
  // The language runs this initialiser once even when threads race here. If a parse throws, the
  // array stays unbuilt and the next call starts again.
  static const std::array<BuiltinFont, kBuiltinFontCount> fonts = {
      parse_builtin(kestrova_font_latin, kestrova_font_latin_end),
      parse_builtin(kestrova_font_hebrew, kestrova_font_hebrew_end),
      parse_builtin(kestrova_font_arabic, kestrova_font_arabic_end),
  };
  return fonts;
}

}  // namespace kestrova
