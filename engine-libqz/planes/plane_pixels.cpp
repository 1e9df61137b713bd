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

// A run of `width` luma samples and the chroma samples that cover them to
// interleaved RGB, in the order R = Y + 1.402 Cr', G = Y - 0.344136 Cb' -
// 0.714136 Cr', B = Y + 1.772 Cb' (Cb' and Cr' centred on 128), all in
// 32-bit floats. The run starts on a chroma block's first column.
class RowConverter {
 public:
  RowConverter(std::uint32_t width, std::uint32_t chroma_x)
      : width_(width), cx_(chroma_x), red_(width_), green_cb_(width_), green_cr_(width_), blue_(width_),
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

StoredRect whole_image(const Planes& p) { return StoredRect{0, 0, p.width, p.height}; }

// One chroma block of the planes recomputed from its pixels: `rows` points
// at the pixels of the block's first column, one pointer per block row.
void write_block(Planes& p, const std::uint8_t* const* rows, std::uint32_t x0, std::uint32_t x1, std::uint32_t y0,
                 std::uint32_t y1, std::size_t chroma_at) {
  float cb_sum = 0, cr_sum = 0;
  for (std::uint32_t y = y0; y < y1; ++y) {
    const std::uint8_t* px = rows[y - y0];
    for (std::uint32_t x = x0; x < x1; ++x, px += 3) {
      const std::size_t i = std::size_t{y} * p.width + x;
      const float R = px[0], G = px[1], B = px[2];
      p.y[i] = static_cast<std::uint8_t>(to_code(0.299f * R + 0.587f * G + 0.114f * B));
      cb_sum += 128.0f - 0.168736f * R - 0.331264f * G + 0.5f * B;
      cr_sum += 128.0f + 0.5f * R - 0.418688f * G - 0.081312f * B;
    }
  }
  const float count = static_cast<float>((x1 - x0) * (y1 - y0));
  p.cb[chroma_at] = static_cast<std::uint8_t>(to_code(cb_sum / count));
  p.cr[chroma_at] = static_cast<std::uint8_t>(to_code(cr_sum / count));
}

}  // namespace

StoredRect chroma_block_rect(const Planes& p, StoredRect rect) {
  rect.right = std::min(rect.right, p.width);
  rect.bottom = std::min(rect.bottom, p.height);
  if (rect.empty()) return StoredRect{};
  const std::uint32_t cx = p.grey ? 1 : p.chroma_x, cy = p.grey ? 1 : p.chroma_y;
  rect.left -= rect.left % cx;
  rect.top -= rect.top % cy;
  rect.right = std::min<std::uint64_t>(p.width, (std::uint64_t{rect.right} + cx - 1) / cx * cx);
  rect.bottom = std::min<std::uint64_t>(p.height, (std::uint64_t{rect.bottom} + cy - 1) / cy * cy);
  return rect;
}

PixelBuffer planes_to_pixels(const Planes& p, const StoredRect& rect) {
  const std::uint32_t w = rect.width(), h = rect.height();
  if (p.grey) {
    PixelBuffer pixels{std::vector<std::uint8_t>(std::size_t{w} * h), w, h, 1};
    for (std::uint32_t y = 0; y < h; ++y)
      std::memcpy(pixels.data.data() + std::size_t{y} * w, p.y.data() + std::size_t{rect.top + y} * p.width + rect.left,
                  w);
    return pixels;
  }
  PixelBuffer pixels{std::vector<std::uint8_t>(std::size_t{w} * h * 3), w, h, 3};
  RowConverter rows(w, p.chroma_x);
  const std::size_t chroma_row = chroma_width(p);
  const std::size_t chroma_left = rect.left / p.chroma_x;
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint32_t row = rect.top + y;
    const std::size_t c = row / p.chroma_y * chroma_row + chroma_left;
    rows.convert(p.y.data() + std::size_t{row} * p.width + rect.left, p.cb.data() + c, p.cr.data() + c,
                 pixels.data.data() + std::size_t{y} * w * 3);
  }
  return pixels;
}

void pixels_to_planes(const PixelBuffer& pixels, const StoredRect& rect, Planes& p) {
  const std::uint32_t w = rect.width(), h = rect.height();
  if (p.grey) {
    for (std::uint32_t y = 0; y < h; ++y)
      std::memcpy(p.y.data() + std::size_t{rect.top + y} * p.width + rect.left, pixels.data.data() + std::size_t{y} * w,
                  w);
    return;
  }
  // Each row of chroma blocks is converted again from the planes and
  // compared with the pixels: a row that matches, as most do, is done.
  RowConverter rows(w, p.chroma_x);
  const std::size_t row_bytes = std::size_t{w} * 3;
  const std::size_t chroma_row = chroma_width(p);
  const std::size_t chroma_left = rect.left / p.chroma_x;
  std::vector<std::uint8_t> was(row_bytes * p.chroma_y);
  std::vector<const std::uint8_t*> block_rows(p.chroma_y);
  for (std::uint32_t y0 = rect.top; y0 < rect.bottom; y0 += p.chroma_y) {
    const std::uint32_t y1 = std::min(rect.bottom, y0 + p.chroma_y);
    const std::size_t c = y0 / p.chroma_y * chroma_row + chroma_left;
    for (std::uint32_t y = y0; y < y1; ++y)
      rows.convert(p.y.data() + std::size_t{y} * p.width + rect.left, p.cb.data() + c, p.cr.data() + c,
                   was.data() + (y - y0) * row_bytes);
    const std::uint8_t* now = pixels.data.data() + std::size_t{y0 - rect.top} * row_bytes;
    if (std::memcmp(was.data(), now, (y1 - y0) * row_bytes) == 0) continue;

    for (std::uint32_t x0 = rect.left; x0 < rect.right; x0 += p.chroma_x) {
      const std::uint32_t x1 = std::min(rect.right, x0 + p.chroma_x);
      const std::size_t at_x = std::size_t{x0 - rect.left} * 3;
      bool unchanged = true;
      for (std::uint32_t y = y0; y < y1 && unchanged; ++y) {
        const std::size_t at = (y - y0) * row_bytes + at_x;
        unchanged = std::memcmp(was.data() + at, now + at, std::size_t{x1 - x0} * 3) == 0;
      }
      if (unchanged) continue;
      for (std::uint32_t y = y0; y < y1; ++y) block_rows[y - y0] = now + (y - y0) * row_bytes + at_x;
      write_block(p, block_rows.data(), x0, x1, y0, y1, y0 / p.chroma_y * chroma_row + x0 / p.chroma_x);
    }
  }
}

PixelBuffer planes_to_pixels(Planes& p) {
  if (p.grey) return PixelBuffer{std::move(p.y), p.width, p.height, 1};
  return planes_to_pixels(p, whole_image(p));
}

void pixels_to_planes(PixelBuffer&& pixels, Planes& p) {
  if (p.grey) {
    p.y = std::move(pixels.data);
    return;
  }
  pixels_to_planes(pixels, whole_image(p), p);
}

}  // namespace kestrova
