/*
 * Rewrites 8-bit luma and chroma samples in place through two 256-entry lookup tables, which the
 * first call fills and later calls share. Each call stretches the values again, so a plane must go
 * through once only.
 */
#include "heif/range_expansion.h"

#include <array>
#include <cstddef>

namespace xh {
namespace {

// The cast cuts toward zero, so the added half in the callers' sums does the rounding.
std::uint8_t clamp_truncated(float v) {
  const int t = static_cast<int>(v);
  return static_cast<std::uint8_t>(t < 0 ? 0 : t > 255 ? 255 : t);
}

// Computed in single precision, which gives exactly
// floor((Y - 16) * 255 / 219 + 1/2) and floor((C - 128) * 255 / 224 + 128.5).
struct Tables {
  std::array<std::uint8_t, 256> luma{}, chroma{};
  Tables() {
    for (int v = 0; v < 256; ++v) {
      // 16 gives 0.5 and becomes 0; 235 gives 255.5 and becomes 255.
      luma[static_cast<std::size_t>(v)] = clamp_truncated(static_cast<float>(v - 16) / 219.0f * 255.0f + 0.5f);
      // 128 stays 128, while 240 reaches 256 and needs the clamp.
      chroma[static_cast<std::size_t>(v)] = clamp_truncated(static_cast<float>(v - 128) / 224.0f * 255.0f + 128.5f);
    }
  }
};

const Tables& tables() {
  static const Tables t;
  return t;
}

void map_rows(std::uint8_t* plane, std::int32_t width, std::int32_t rows, std::int32_t stride,
              const std::array<std::uint8_t, 256>& table) {
  for (std::int32_t r = 0; r < rows; ++r) {
    std::uint8_t* row = plane + static_cast<std::ptrdiff_t>(r) * stride;
    // Bytes between width and stride stay untouched.
    for (std::int32_t x = 0; x < width; ++x) row[x] = table[row[x]];
  }
}

}  // namespace

void RestrictedRange2fullRangeYUV420(std::uint8_t* y, std::uint8_t* cb, std::uint8_t* cr, std::int32_t width,
                                     std::int32_t height, std::int32_t luma_stride, std::int32_t chroma_stride,
                                     int format) {
  const Tables& t = tables();
  if (width >= 1 && height >= 1) map_rows(y, width, height, luma_stride, t.luma);
  // Halves round down: a width of 5 maps 2 chroma samples per row.
  if (width >= 2 && height >= 2) {
    const std::int32_t chroma_rows = format == 2 ? height : height / 2;
    map_rows(cb, width / 2, chroma_rows, chroma_stride, t.chroma);
    map_rows(cr, width / 2, chroma_rows, chroma_stride, t.chroma);
  }
}

}  // namespace xh
