// Writing a new pixel size into a copied Exif APP1 segment, so that a resized
// or watermarked output does not claim the size of its source.
#pragma once

#include <cstdint>
#include <span>

namespace kestrova {

// Patches IFD0's image width and length (0x0100, 0x0101) and the Exif
// sub-directory's pixel dimensions (0xA002, 0xA003): in each directory the
// first entry of that tag with count 1, when it is a LONG, or a SHORT and the
// new value fits 16 bits. Everything else (another type, a damaged or absent
// directory, an APP1 that is not Exif) is left as it was. Writes only inside
// `app1` and never changes its length.
void patch_exif_size(std::span<std::uint8_t> app1, std::uint32_t width, std::uint32_t height);

}  // namespace kestrova
