#include "engine-libqz/planes/plane_pixels.h"

#include <algorithm>
#include <cstring>

namespace kestrova {
namespace {

// Halves away from zero, clamped to 0..255: negative values all end at 0,
// so only the positive side needs rounding. Branch-free, so that the row
// loops below vectorise.
inline int to_code(float v) {
  v = std::min(std::max(v, 0.0f), 255.0f);
  const int whole = static_cast<int>(v);
  return whole + static_cast<int>(v - static_cast<float>(whole) >= 0.5f);
}

// One luma row and the chroma row that covers it to interleaved RGB, in
// the order R = Y + 1.402 Cr', G = Y - 0.344136 Cb' - 0.714136 Cr',
// B = Y + 1.772 Cb' (Cb' and Cr' centred on 128), all in 32-bit floats.
class RowConverter {
 public:
  explicit RowConverter(const Planes& p)
      : width_(p.width), cx_(p.chroma_x), red_(width_), green_cb_(width_), green_cr_(width_), blue_(width_),
        codes_(std::size_t{width_} * 3) {}

  void convert(const std::uint8_t* luma, const std::uint8_t* cb, const std::uint8_t* cr, std::uint8_t* rgb) {
    // The chroma terms, repeated over the luma samples each chroma sample covers.
    for (std::uint32_t x = 0, c = 0; x < width_; ++c) {
      const float b = static_cast<float>(cb[c]) - 128.0f, r = static_cast<float>(cr[c]) - 128.0f;
      for (std::uint32_t k = 0; k < cx_ && x < width_; ++k, ++x) {
        red_[x] = 1.402f * r;
        green_cb_[x] = 0.344136f * b;
        green_cr_[x] = 0.714136f * r;
        blue_[x] = 1.772f * b;
      }
    }
    std::uint8_t* R = codes_.data();
    std::uint8_t* G = R + width_;
    std::uint8_t* B = G + width_;
    for (std::uint32_t x = 0; x < width_; ++x) {
      const float Y = luma[x];
      R[x] = static_cast<std::uint8_t>(to_code(Y + red_[x]));
      G[x] = static_cast<std::uint8_t>(to_code(Y - green_cb_[x] - green_cr_[x]));
      B[x] = static_cast<std::uint8_t>(to_code(Y + blue_[x]));
    }
    for (std::uint32_t x = 0; x < width_; ++x) {
      rgb[x * 3] = R[x];
      rgb[x * 3 + 1] = G[x];
      rgb[x * 3 + 2] = B[x];
    }
  }

 private:
  std::uint32_t width_, cx_;
  std::vector<float> red_, green_cb_, green_cr_, blue_;
  std::vector<std::uint8_t> codes_;
};

std::uint32_t chroma_width(const Planes& p) { return (p.width + p.chroma_x - 1) / p.chroma_x; }

void write_block(Planes& p, const PixelBuffer& pixels, std::uint32_t x0, std::uint32_t x1, std::uint32_t y0,
                 std::uint32_t y1, std::size_t chroma_at) {
  float cb_sum = 0, cr_sum = 0;
  for (std::uint32_t y = y0; y < y1; ++y)
    for (std::uint32_t x = x0; x < x1; ++x) {
      const std::size_t i = std::size_t{y} * p.width + x;
      const float R = pixels.data[i * 3], G = pixels.data[i * 3 + 1], B = pixels.data[i * 3 + 2];
      p.y[i] = static_cast<std::uint8_t>(to_code(0.299f * R + 0.587f * G + 0.114f * B));
      cb_sum += 128.0f - 0.168736f * R - 0.331264f * G + 0.5f * B;
      cr_sum += 128.0f + 0.5f * R - 0.418688f * G - 0.081312f * B;
    }
  const float count = static_cast<float>((x1 - x0) * (y1 - y0));
  p.cb[chroma_at] = static_cast<std::uint8_t>(to_code(cb_sum / count));
  p.cr[chroma_at] = static_cast<std::uint8_t>(to_code(cr_sum / count));
}

}  // namespace

PixelBuffer planes_to_pixels(Planes& p) {
  if (p.grey) return PixelBuffer{std::move(p.y), p.width, p.height, 1};
  PixelBuffer pixels{std::vector<std::uint8_t>(std::size_t{p.width} * p.height * 3), p.width, p.height, 3};
  RowConverter rows(p);
  const std::size_t chroma_row = chroma_width(p);
  for (std::uint32_t y = 0; y < p.height; ++y) {
    const std::size_t c = y / p.chroma_y * chroma_row;
    rows.convert(p.y.data() + std::size_t{y} * p.width, p.cb.data() + c, p.cr.data() + c,
                 pixels.data.data() + std::size_t{y} * p.width * 3);
  }
  return pixels;
}

void pixels_to_planes(PixelBuffer&& pixels, Planes& p) {
  if (p.grey) {
    p.y = std::move(pixels.data);
    return;
  }
  // Each row of chroma blocks is converted again from the planes and
  // compared with the pixels: a row that matches, as most do, is done.
  RowConverter rows(p);
  const std::size_t row_bytes = std::size_t{p.width} * 3;
  const std::size_t chroma_row = chroma_width(p);
  std::vector<std::uint8_t> was(row_bytes * p.chroma_y);
  for (std::uint32_t y0 = 0; y0 < p.height; y0 += p.chroma_y) {
    const std::uint32_t y1 = std::min(p.height, y0 + p.chroma_y);
    const std::size_t c = y0 / p.chroma_y * chroma_row;
    for (std::uint32_t y = y0; y < y1; ++y)
      rows.convert(p.y.data() + std::size_t{y} * p.width, p.cb.data() + c, p.cr.data() + c,
                   was.data() + (y - y0) * row_bytes);
    const std::uint8_t* now = pixels.data.data() + std::size_t{y0} * row_bytes;
    if (std::memcmp(was.data(), now, (y1 - y0) * row_bytes) == 0) continue;

    for (std::uint32_t x0 = 0; x0 < p.width; x0 += p.chroma_x) {
      const std::uint32_t x1 = std::min(p.width, x0 + p.chroma_x);
      bool unchanged = true;
      for (std::uint32_t y = y0; y < y1 && unchanged; ++y) {
        const std::size_t at = (y - y0) * row_bytes + std::size_t{x0} * 3;
        unchanged = std::memcmp(was.data() + at, now + at, std::size_t{x1 - x0} * 3) == 0;
      }
      if (!unchanged) write_block(p, pixels, x0, x1, y0, y1, c + x0 / p.chroma_x);
    }
  }
}

}  // namespace kestrova
