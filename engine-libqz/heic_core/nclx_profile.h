// An ICC profile for pixels that a HEIC file describes only by nclx code
// points. JPEG readers take a picture without a profile as sRGB; pixels in
// wider primaries (Display P3, BT.2020) then look dull, so their JPEG
// carries a profile that says what they are.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine-libqz/heif_box/primary_colour.h"

namespace kestrova {

// The profile for `nclx`, or nothing when readers already show the pixels
// right without one (primaries BT.709 or unspecified, or unknown ones, with
// an sRGB-like transfer) or when the pixels are no longer what nclx says: PQ
// and HLG pictures reach the JPEG tone-mapped to sRGB. Gamma 2.2, gamma 2.8
// and linear transfers always get one, on BT.709 primaries when the file
// gives no others. Built the same, byte for byte, every time.
std::vector<std::uint8_t> nclx_icc_profile(const NclxColour& nclx);

// The profile the JPEG of a file so described needs: nothing when the file
// brings its own profile or no nclx property.
std::vector<std::uint8_t> added_icc_profile(const PrimaryColour& colour);

// `jpeg` with `icc` in APP2 segments after its leading APP0 and APP1
// segments; as it was when it does not start with SOI, the profile is empty
// or too long for the segments.
std::vector<std::uint8_t> with_icc_profile(std::span<const std::uint8_t> jpeg, std::span<const std::uint8_t> icc);

}  // namespace kestrova
