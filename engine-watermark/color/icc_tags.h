// The few parts of an ICC profile the watermark reads: the tag table, tone
// curves (`curv`, `para`) and colourants (`XYZ `). Anything else, or anything
// out of range, reads as nothing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "engine-watermark/color/transfer_lut.h"

namespace kestrova {

// The data of the first tag-table entry with this signature; nothing when
// the table holds over 200 tags, or that entry or its data reach past the
// profile. Later entries with the same signature are never used.
std::optional<std::span<const std::uint8_t>> find_icc_tag(std::span<const std::uint8_t> profile,
                                                          std::string_view signature);

// A `curv` or `para` tone curve as a TransferLut; nothing for other types,
// short data, a gamma out of range, or a curve that falls or stays flat.
std::optional<TransferLut> parse_trc(std::span<const std::uint8_t> tag);

// The X, Y and Z of an `XYZ ` colourant, each within [-2, 3].
std::optional<std::array<double, 3>> parse_xyz_tag(std::span<const std::uint8_t> tag);

}  // namespace kestrova
