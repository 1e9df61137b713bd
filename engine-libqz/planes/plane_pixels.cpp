#include "engine-libqz/planes/plane_pixels.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kestrova {
namespace {

// Halves away from zero, then clamped: negative values all end at 0, so
// only the positive side needs rounding. Truncation and one exact
// subtraction, no library call on the per-pixel path.
std::uint8_t to_code(float v) {
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  int whole = static_cast<int>(v);
  if (v - static_cast<float>(whole) >= 0.5f) ++whole;
  return static_cast<std::uint8_t>(std::min(whole, 255));
}

std::array<std::uint8_t, 3> ycc_to_rgb(std::uint8_t y, std::uint8_t cb, std::uint8_t cr) {
  const float Y = y, Cb = static_cast<float>(cb) - 128.0f, Cr = static_cast<float>(cr) - 128.0f;
  return {to_code(Y + 1.402f * Cr), to_code(Y - 0.344136f * Cb - 0.714136f * Cr), to_code(Y + 1.772f * Cb)};
}

// The chroma plane's row length, and the chroma sample covering luma (x, y).
struct ChromaGrid {
  std::uint32_t width, cx, cy;
  std::size_t at(std::uint32_t x, std::uint32_t y) const { return std::size_t{y / cy} * width + x / cx; }
};

ChromaGrid grid_of(const Planes& p) { return {(p.width + p.chroma_x - 1) / p.chroma_x, p.chroma_x, p.chroma_y}; }

bool block_unchanged(const Planes& p, const PixelBuffer& pixels, std::uint32_t x0, std::uint32_t x1,
                     std::uint32_t y0, std::uint32_t y1, std::size_t chroma_at) {
  for (std::uint32_t y = y0; y < y1; ++y)
    for (std::uint32_t x = x0; x < x1; ++x) {
      const std::size_t i = std::size_t{y} * p.width + x;
      const std::array<std::uint8_t, 3> was = ycc_to_rgb(p.y[i], p.cb[chroma_at], p.cr[chroma_at]);
      const std::uint8_t* now = &pixels.data[i * 3];
      if (now[0] != was[0] || now[1] != was[1] || now[2] != was[2]) return false;
    }
  return true;
}

void write_block(Planes& p, const PixelBuffer& pixels, std::uint32_t x0, std::uint32_t x1, std::uint32_t y0,
                 std::uint32_t y1, std::size_t chroma_at) {
  float cb_sum = 0, cr_sum = 0;
  for (std::uint32_t y = y0; y < y1; ++y)
    for (std::uint32_t x = x0; x < x1; ++x) {
      const std::size_t i = std::size_t{y} * p.width + x;
      const float R = pixels.data[i * 3], G = pixels.data[i * 3 + 1], B = pixels.data[i * 3 + 2];
      p.y[i] = to_code(0.299f * R + 0.587f * G + 0.114f * B);
      cb_sum += 128.0f - 0.168736f * R - 0.331264f * G + 0.5f * B;
      cr_sum += 128.0f + 0.5f * R - 0.418688f * G - 0.081312f * B;
    }
  const float count = static_cast<float>((x1 - x0) * (y1 - y0));
  p.cb[chroma_at] = to_code(cb_sum / count);
  p.cr[chroma_at] = to_code(cr_sum / count);
}

}  // namespace

PixelBuffer planes_to_pixels(Planes& p) {
  if (p.grey) return PixelBuffer{std::move(p.y), p.width, p.height, 1};
  PixelBuffer pixels{std::vector<std::uint8_t>(std::size_t{p.width} * p.height * 3), p.width, p.height, 3};
  const ChromaGrid grid = grid_of(p);
  std::uint8_t* out = pixels.data.data();
  for (std::uint32_t y = 0; y < p.height; ++y) {
    const std::uint8_t* luma = p.y.data() + std::size_t{y} * p.width;
    for (std::uint32_t x = 0; x < p.width; ++x, out += 3) {
      const std::size_t c = grid.at(x, y);
      const std::array<std::uint8_t, 3> rgb = ycc_to_rgb(luma[x], p.cb[c], p.cr[c]);
      out[0] = rgb[0];
      out[1] = rgb[1];
      out[2] = rgb[2];
    }
  }
  return pixels;
}

void pixels_to_planes(PixelBuffer&& pixels, Planes& p) {
  if (p.grey) {
    p.y = std::move(pixels.data);
    return;
  }
  const ChromaGrid grid = grid_of(p);
  for (std::uint32_t y0 = 0; y0 < p.height; y0 += p.chroma_y) {
    const std::uint32_t y1 = std::min(p.height, y0 + p.chroma_y);
    for (std::uint32_t x0 = 0; x0 < p.width; x0 += p.chroma_x) {
      const std::uint32_t x1 = std::min(p.width, x0 + p.chroma_x);
      const std::size_t chroma_at = grid.at(x0, y0);
      if (!block_unchanged(p, pixels, x0, x1, y0, y1, chroma_at)) write_block(p, pixels, x0, x1, y0, y1, chroma_at);
    }
  }
}

}  // namespace kestrova
