// Encoding the decoded pixels as a JPEG that carries the HEIC file's Exif
// and ICC profile, and writing it to a new file that did not exist before.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "system-image-tool/heic_source.h"

namespace kestrova {

// Baseline 4:2:0 at `quality`. The Exif goes in as an APP1 (when it fits
// one) with its orientation set to 1, because the pixels are already turned
// the way the HEIC file displays them; the profile as APP2 chunks.
std::vector<std::uint8_t> encode_jpeg(const RgbImage& image, int quality, std::span<const std::uint8_t> exif,
                                      std::span<const std::uint8_t> icc);

// Shrinks the image so that its longer side is at most `long_edge`; an image
// already within it is returned as it is.
RgbImage fit_long_edge(RgbImage image, std::uint32_t long_edge);

// Creates `path` exclusively (an existing file or link is never replaced)
// and writes the bytes; removes what it made when writing fails.
void write_new_file(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace kestrova
