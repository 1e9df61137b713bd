// Shared helpers of the DCT tests: random blocks, the double-precision
// reference inverse DCT, and a real libjpeg decompressor to borrow tables
// from.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <random>
#include <vector>

#include "libqz/jpeg/libjpeg.h"

namespace qz::dct_test {

// The exact inverse DCT of the top-left out_w x out_h coefficients,
// rescaled so that a block of N samples keeps the 8-point block's level:
// sample (x, y) = 128 + 1/8 * sum c(u) c(v) F(v, u) cos((2x+1)u pi/2W) cos((2y+1)v pi/2H),
// with c(0) = 1 and c(k) = sqrt(2); neither rounded nor clamped.
inline std::vector<double> exact_idct(const std::int16_t* coefs, int out_w, int out_h) {
  auto basis = [](int k, int position, int size) {
    const double weight = k == 0 ? 1.0 : std::numbers::sqrt2;
    return weight * std::cos((2 * position + 1) * k * std::numbers::pi / (2.0 * size));
  };
  std::vector<double> out(static_cast<std::size_t>(out_w * out_h));
  for (int y = 0; y < out_h; ++y) {
    for (int x = 0; x < out_w; ++x) {
      double sum = 0;
      for (int v = 0; v < out_h; ++v) {
        for (int u = 0; u < out_w; ++u) sum += coefs[v * 8 + u] * basis(u, x, out_w) * basis(v, y, out_h);
      }
      out[static_cast<std::size_t>(y * out_w + x)] = 128 + sum / 8;
    }
  }
  return out;
}

inline int to_sample(double value) {
  const long sample = std::lround(value);
  return static_cast<int>(sample < 0 ? 0 : sample > 255 ? 255 : sample);
}

// exact_idct rounded and clamped to samples.
inline std::vector<int> reference_idct(const std::int16_t* coefs, int out_w, int out_h) {
  const std::vector<double> exact = exact_idct(coefs, out_w, out_h);
  std::vector<int> out(exact.size());
  for (std::size_t i = 0; i < exact.size(); ++i) out[i] = to_sample(exact[i]);
  return out;
}

class BlockSource {
 public:
  explicit BlockSource(std::uint32_t seed) : engine_(seed) {}

  int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(engine_); }

  // Coefficients like those of a photograph: any DC, small AC terms, small
  // enough that the block never leaves the range the transforms clamp.
  void photo_like(std::int16_t* coefs) {
    coefs[0] = static_cast<std::int16_t>(uniform(-800, 800));
    for (int k = 1; k < 64; ++k) coefs[k] = static_cast<std::int16_t>(uniform(-25, 25));
  }

  // A few large coefficients, the rest zero.
  void sparse(std::int16_t* coefs) {
    for (int k = 0; k < 64; ++k) coefs[k] = 0;
    coefs[0] = static_cast<std::int16_t>(uniform(-400, 400));
    for (int n = 0; n < 3; ++n) coefs[uniform(1, 63)] = static_cast<std::int16_t>(uniform(-300, 300));
  }

  void any(std::int16_t* coefs) {
    for (int k = 0; k < 64; ++k) coefs[k] = static_cast<std::int16_t>(uniform(-32768, 32767));
  }

  void samples(std::uint8_t* out, int count) {
    for (int i = 0; i < count; ++i) out[i] = static_cast<std::uint8_t>(uniform(0, 255));
  }

 private:
  std::mt19937 engine_;
};

// A started libjpeg decompressor over a small greyscale JPEG, so that tests
// can read the tables libjpeg itself builds.
class StartedDecompressor {
 public:
  StartedDecompressor() {
    encode_gray_16x16();
    cinfo_.err = jpeg_std_error(&error_);
    jpeg_create_decompress(&cinfo_);
    jpeg_mem_src(&cinfo_, jpeg_, jpeg_size_);
    jpeg_read_header(&cinfo_, TRUE);
    jpeg_start_decompress(&cinfo_);
  }
  ~StartedDecompressor() {
    jpeg_destroy_decompress(&cinfo_);
    std::free(jpeg_);
  }
  StartedDecompressor(const StartedDecompressor&) = delete;
  StartedDecompressor& operator=(const StartedDecompressor&) = delete;

  j_decompress_ptr get() { return &cinfo_; }

 private:
  void encode_gray_16x16() {
    jpeg_compress_struct c{};
    jpeg_error_mgr error{};
    c.err = jpeg_std_error(&error);
    jpeg_create_compress(&c);
    jpeg_mem_dest(&c, &jpeg_, &jpeg_size_);
    c.image_width = 16;
    c.image_height = 16;
    c.input_components = 1;
    c.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 50, TRUE);
    jpeg_start_compress(&c, TRUE);
    JSAMPLE row[16];
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) row[x] = static_cast<JSAMPLE>(x * 16 + y);
      JSAMPROW rows[1] = {row};
      jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
  }

  jpeg_decompress_struct cinfo_{};
  jpeg_error_mgr error_{};
  unsigned char* jpeg_ = nullptr;
  unsigned long jpeg_size_ = 0;
};

}  // namespace qz::dct_test
