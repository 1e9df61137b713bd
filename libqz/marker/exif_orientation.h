// Finds the Exif block of a JPEG and reads its orientation tag, without
// trusting any offset or count in it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qz {

inline constexpr int PARSE_EXIF_SUCCESS = 0;
inline constexpr int PARSE_EXIF_ERROR_NO_JPEG = 1;
inline constexpr int PARSE_EXIF_ERROR_NO_EXIF = 2;
inline constexpr int PARSE_EXIF_ERROR_CORRUPT = 3;
inline constexpr int PARSE_EXIF_ERROR_UNKNOWN_BYTEALIGN = 4;

// The first APP1 segment before the last EOI: offset of its payload and the
// segment's length field (which counts the two length bytes).
int get_exif_from_jpeg(const unsigned char* data, std::size_t len, std::size_t& offset, std::uint16_t& length);

// Orientation (tag 274 of IFD0) from an APP1 payload that starts with
// "Exif\0\0"; left unchanged when the tag is absent.
int get_exif_orientation(const unsigned char* payload, std::size_t length, int& orientation);

}  // namespace qz
