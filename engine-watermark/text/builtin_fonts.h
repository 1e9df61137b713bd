// The three faces compiled into the engine: a Latin face, then Hebrew and
// Arabic. Always present, parsed in place once per process.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "engine-watermark/text/shaping_face.h"

namespace kestrova {

struct BuiltinFont {
  std::span<const std::uint8_t> bytes;
  std::span<const std::uint8_t> cmap;
  std::unique_ptr<ShapingFace> face;
};

inline constexpr std::size_t kBuiltinFontCount = 3;

// Mona Sans Bold, Noto Sans Hebrew Bold, Noto Sans Arabic Bold. They are
// known to be valid: one that does not parse is a fatal internal error.
const std::array<BuiltinFont, kBuiltinFontCount>& builtin_fonts();

}  // namespace kestrova
