// PNG logos: decoding into an RgbaImage under a side limit and a memory cap,
// and encoding an RgbaImage as a plain PNG.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine-protocol/expected.h"
#include "engine-watermark/logo/rgba_image.h"

namespace kestrova {

// The side limit when the shell checks a logo, and when a watermark is drawn.
inline constexpr std::uint32_t kLogoCheckPngSide = 8000;
inline constexpr std::uint32_t kWatermarkPngSide = 4096;

// What the decoder may allocate for a side limit: 8 bytes for every pixel
// of the largest square allowed, plus 1 MiB.
inline constexpr std::uint64_t png_memory_limit(std::uint32_t max_side) {
  return std::uint64_t{max_side} * max_side * 8 + 1'048'576;
}

// Any PNG colour type and depth, as 8-bit RGBA: 16-bit samples keep their
// high byte, low-depth grey is scaled up, a palette entry keeps its own
// alpha from tRNS, and a tRNS colour becomes transparent. Ancillary chunks
// other than tRNS are ignored. Refusals: "not a PNG", "PNG header" (bad or
// truncated chunks before the image data, or the memory cap), "PNG size"
// (a side of 0 or over `max_side`), "PNG data" (the image data).
Expected<RgbaImage> load_png_logo(std::span<const std::uint8_t> bytes, std::uint32_t max_side);

// The same with the decoder's memory capped at `memory_limit` bytes instead
// of png_memory_limit(max_side).
Expected<RgbaImage> load_png_logo(std::span<const std::uint8_t> bytes, std::uint32_t max_side,
                                  std::uint64_t memory_limit);

// Signature, IHDR (8-bit RGBA, not interlaced), IDAT and IEND, nothing else;
// the same image always gives the same bytes. Failure: "png encode".
Expected<std::vector<std::uint8_t>> encode_png(const RgbaImage& image);

}  // namespace kestrova
