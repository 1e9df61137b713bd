// The JPEG metadata segments of a decoded HEIC photo: its Exif, XMP and ICC
// blobs wrapped in APP1 and APP2 segments of a header-only JPEG, which the
// metadata transplant then carries into the encoded result.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <vector>

namespace kestrova {

// The most payload a segment holds: its length field counts itself and
// stays at most 65,535.
inline constexpr std::size_t kMaxSegmentPayload = 65'533;

// Appends FF, `marker`, the length and the parts, in order; false, with
// nothing appended, when the parts come to more than kMaxSegmentPayload.
bool write_segment(std::vector<std::uint8_t>& out, std::uint8_t marker,
                   std::initializer_list<std::span<const std::uint8_t>> parts);

// A whole APP1 segment around `payload`, or nothing when it is too long.
std::optional<std::vector<std::uint8_t>> build_app1(std::span<const std::uint8_t> payload);

struct MetadataSegments {
  std::vector<std::uint8_t> bytes;  // SOI, the segments, EOI
  bool exif_left_out = false;       // given, but not written
  bool xmp_left_out = false;
  bool icc_left_out = false;
};

// Each blob may be empty. The Exif blob may be bare TIFF data, "Exif\0\0"
// and TIFF data, or a HEIF Exif item (a 4-byte offset to either); the ICC
// profile is cut into as many APP2 chunks as it needs, at most 255.
MetadataSegments build_metadata_segments(std::span<const std::uint8_t> exif, std::span<const std::uint8_t> xmp,
                                         std::span<const std::uint8_t> icc);

// The metadata source as it is, unless an ICC profile is given and the
// source carries no metadata segment (APPn other than APP14, or a comment),
// or its markers cannot be walked: then a header with only the profile.
std::vector<std::uint8_t> replace_metadata_segments(std::vector<std::uint8_t> source,
                                                    std::span<const std::uint8_t> icc);

}  // namespace kestrova
