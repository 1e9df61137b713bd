// How a HEIC file describes its primary image's colour: an nclx colour
// property (ITU-T H.273 code points) and whether an ICC profile is there,
// read before anything is decoded. Both roads need it to tell a JPEG reader
// what the pixels mean.
#pragma once

#include <cstdint>
#include <optional>

#include "engine-libqz/heif_box/box_reader.h"

namespace kestrova {

struct NclxColour {
  std::uint16_t primaries = 2;
  std::uint16_t transfer = 2;
  std::uint16_t matrix = 2;
  bool full_range = false;
  bool operator==(const NclxColour&) const = default;
};

struct PrimaryColour {
  std::optional<NclxColour> nclx;
  bool has_icc = false;
  bool operator==(const PrimaryColour&) const = default;
};

// The primary image's colour properties; a grid without any of its own has
// its first tile's. A file whose structure cannot be read describes nothing.
PrimaryColour read_primary_colour(ByteView file);

}  // namespace kestrova
