// What the engine keeps of a system font after reading it once for its
// characters: a copy of the `cmap` table, the family name and which face of
// the file it is. The file's bytes are dropped afterwards.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kestrova {

struct FaceCoverage {
  std::optional<std::string> family_name;
  std::vector<std::uint8_t> cmap;
  std::uint32_t face_index = 0;
};

// The index of the face whose PostScript name is byte for byte the wanted
// one, searching a collection's first 64 faces; face 0 without a name.
std::optional<std::uint32_t> find_face_by_name(std::span<const std::uint8_t> file,
                                               const std::optional<std::string>& postscript_name);

// The coverage of the named face, or nothing when the face is not found, its
// directory does not parse, or its `cmap` is missing, outside the file or
// over the limits.
std::optional<FaceCoverage> read_face_coverage(std::span<const std::uint8_t> file,
                                               const std::optional<std::string>& postscript_name);

}  // namespace kestrova
