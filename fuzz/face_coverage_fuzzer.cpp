// Font files of any bytes through what the engine reads of a system font:
// the faces of a collection, their names, the `cmap` limits and lookups,
// and the outlines the shaper gives for the glyphs found.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "engine-watermark/text/cmap.h"
#include "engine-watermark/text/face_coverage.h"
#include "engine-watermark/text/font_tables.h"
#include "engine-watermark/text/glyph_path.h"
#include "engine-watermark/text/name_table.h"
#include "engine-watermark/text/shaping_face.h"

namespace {

using namespace kestrova;

constexpr char32_t kProbes[] = {'A', 0x05D0, 0x0628, 0x4E00, 0xAC00, 0xFFFF, 0x1F600, 0x10FFFF};

void draw(const ShapingFace& face, std::uint32_t glyph) {
  GlyphPath path;
  GlyphPathBuilder builder(path, 3, 7, 0.5f, 0.25f);
  draw_glyph_outline(face, glyph, builder);
  (void)path.tight_bounds();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> file(data, size);

  // The name face 0 gives itself, so that a named search can succeed.
  std::optional<std::string> own_name;
  if (const auto directory = TableDirectory::parse(file, 0)) {
    if (const auto names = directory->table("name")) {
      own_name = read_postscript_name(*names);
      (void)read_family_name(*names);
    }
    // Built-in faces are searched without the limits a copied table keeps.
    if (const auto cmap = directory->table("cmap"))
      for (char32_t c : kProbes) (void)cmap_lookup(*cmap, c);
  }

  for (const std::optional<std::string>& wanted :
       {std::optional<std::string>(), own_name, std::optional<std::string>("NotoSansCJKkr-Bold")}) {
    const std::optional<FaceCoverage> coverage = read_face_coverage(file, wanted);
    if (!coverage) continue;
    const auto face = ShapingFace::borrow(file, coverage->face_index);
    for (char32_t c : kProbes) {
      const CmapLookup lookup = cmap_lookup(coverage->cmap, c);
      if (face && lookup.mapped) draw(*face, lookup.glyph);
    }
  }
  return 0;
}
