// The decoder's planes as the compression core takes them: checked against
// the canvas the decoder reports, with the lengths the core may read, and
// the rotation turned into an Exif orientation.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <variant>

#include "engine-libqz/core_calls.h"
#include "engine-libqz/heic_core/heic_image.h"
#include "engine-libqz/planes/planes.h"

namespace kestrova {

// The longest Exif block the core writes into a decoded HEIC's JPEG.
inline constexpr std::size_t kMaxCoreExif = 64'000;

struct HeicLayout {
  std::optional<std::uint32_t> orientation;  // 1, 8, 3, 6 for 0 to 3 counter-clockwise quarter turns
  std::span<const std::uint8_t> y;           // each the length the core may read
  std::span<const std::uint8_t> cb;
  std::span<const std::uint8_t> cr;
  std::span<const std::uint8_t> icc;  // empty when absent
  std::span<const std::uint8_t> exif;
  std::span<const std::uint8_t> xmp;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t luma_stride = 0;
  std::uint32_t chroma_stride = 0;
  std::uint32_t chroma = 1;  // 1 = 4:2:0, 2 = 4:2:2
};

// Corrupt for a missing plane or size, or a metadata blob that overlaps
// the end of the input buffer; HeicUnsupported for another chroma format or
// planes too short for the rows the core reads.
std::variant<HeicLayout, CoreStatus> check_heic_layout(const HeicImage& image);

// The core reads rows in whole blocks: the bytes it may read from a chroma
// plane's last row on, and where that row starts.
std::uint64_t last_chroma_row_offset(std::uint32_t height, std::uint32_t luma_stride, std::uint32_t chroma);
std::uint64_t chroma_row_allowance(std::uint32_t width);

// Packed copies of the visible rows, for the planar route.
Planes heic_planes_to_layout(const HeicLayout& layout);

// The planes encoded by the core at quality 90, orientation, Exif (when it
// is at most 64,000 bytes), ICC and XMP written into the result, shrunk to
// the target when one is given. Errors "heic: layout", "heic: size",
// "heic: lengths" (encodeFailed), or a poisoned core.
Expected<CoreResult> recompress_heic(CoreCalls& core, const HeicLayout& layout, std::uint32_t target_width,
                                     std::uint32_t target_height);

}  // namespace kestrova
