// The ICC profile embedded in a JPEG, which may be split over several APP2
// segments. The watermark needs it to draw in the image's own colours.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kestrova {

// The chunks before the first scan, joined in the order of their sequence
// numbers (equal numbers keep file order). Writers get the numbering and the
// stored count wrong often enough that neither is checked: a usable profile
// from a sloppy file beats none. Nothing when there is no chunk or the marker
// walk fails.
std::optional<std::vector<std::uint8_t>> collect_icc_profile(std::span<const std::uint8_t> jpeg);

}  // namespace kestrova
