// Character-to-glyph lookup in a face's `cmap` table, and the limits a
// system font's table must keep before the engine copies it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace kestrova {

struct CmapLookup {
  // A Unicode subtable has an entry for the character; the glyph may be 0.
  bool mapped = false;
  std::uint32_t glyph = 0;
};

// The first Unicode subtable (Unicode platform; Windows encoding 1; Windows
// encoding 10 in format 12 or 13) that maps c decides. A subtable that does
// not parse ends the search unmapped, as does a table shorter than its
// header or encoding records.
CmapLookup cmap_lookup(std::span<const std::uint8_t> cmap, char32_t c);

// 4 bytes to 4 MiB, at most 32 encoding records that fit, every subtable
// offset at most the length − 2, and every format 13 subtable with its
// header inside and at most 4096 groups.
bool cmap_within_limits(std::span<const std::uint8_t> cmap);

}  // namespace kestrova
