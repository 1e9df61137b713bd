// The Exif orientation of a JPEG, which decides which side of the image the
// resize plan treats as its width.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace kestrova {

// The value as stored in IFD0 of the first Exif APP1, unchecked: callers
// treat nothing as 1 and check the range 1 to 8 where they use it. Nothing
// when the first orientation entry of count 1 is neither SHORT nor LONG.
std::optional<std::uint32_t> exif_orientation(std::span<const std::uint8_t> jpeg);

}  // namespace kestrova
