// A face ready for the shaper and for glyph outlines: the HarfBuzz face and
// font over the font's bytes, which it owns for a system font and borrows
// for a built-in one.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "engine-watermark/text/font_file.h"

struct hb_face_t;
struct hb_font_t;

namespace kestrova {

class ShapingFace {
 public:
  // Nothing when the face at that index does not parse: no table
  // directory, no `head` table, or no glyphs.
  static std::unique_ptr<ShapingFace> borrow(std::span<const std::uint8_t> bytes, std::uint32_t face_index);
  static std::unique_ptr<ShapingFace> own(FontFile file, std::uint32_t face_index);

  ShapingFace(const ShapingFace&) = delete;
  ShapingFace& operator=(const ShapingFace&) = delete;
  ~ShapingFace();

  // Scaled to font units: positions and outlines come out in units of the em.
  hb_font_t* font() const { return font_; }
  double units_per_em() const { return units_per_em_; }

 private:
  ShapingFace() = default;
  bool open(std::span<const std::uint8_t> bytes, std::uint32_t face_index);

  std::optional<FontFile> file_;
  hb_face_t* face_ = nullptr;
  hb_font_t* font_ = nullptr;
  double units_per_em_ = 0;
};

}  // namespace kestrova
