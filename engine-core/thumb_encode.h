// The thumbnailer's encode: a baseline JPEG from packed 8-bit grey or RGB rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kestrova {

// 255 APP2 chunks of 65,519 bytes: the chunk number is one byte.
inline constexpr std::size_t kLargestEmbeddedProfile = std::size_t{255} * 65519;

// `icc_profile`, when not empty, is written as APP2 ICC_PROFILE chunks.
// Nothing when libjpeg fails, or the size or profile is one JPEG cannot hold.
std::optional<std::vector<std::uint8_t>> encode_baseline_jpeg(const std::uint8_t* pixels, std::uint32_t width,
                                                              std::uint32_t height, unsigned channels, int quality,
                                                              std::span<const std::uint8_t> icc_profile = {});

// The bare JPEG that an Exif segment carries as its thumbnail: baseline,
// YCbCr with chroma halved both ways (4:2:0), and no marker of its own (no
// JFIF, no profile), from packed RGB rows.
std::optional<std::vector<std::uint8_t>> encode_exif_thumbnail_jpeg(const std::uint8_t* rgb, std::uint32_t width,
                                                                    std::uint32_t height, int quality);

}  // namespace kestrova
