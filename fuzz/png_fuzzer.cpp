// Logo files of any bytes through the PNG road of the logo check: the
// decoder under its side and memory limits, trimming, resizing and the
// encoder. What the encoder writes must decode to the same pixels.
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine-watermark/logo/logo_pixels.h"
#include "engine-watermark/logo/png_logo.h"

using namespace kestrova;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Expected<RgbaImage> image = load_png_logo(std::span<const std::uint8_t>(data, size), kWatermarkPngSide);
  if (!image || std::uint64_t{image->width} * image->height > 512 * 512) return 0;
  const RgbaImage trimmed = trim_logo(*image);
  (void)resize_logo(trimmed, trimmed.width / 2 + 1, trimmed.height / 3 + 1);
  const Expected<std::vector<std::uint8_t>> encoded = encode_png(*image);
  if (!encoded) __builtin_trap();
  const Expected<RgbaImage> decoded = load_png_logo(*encoded, kWatermarkPngSide);
  if (!decoded || *decoded != *image) __builtin_trap();
  return 0;
}
