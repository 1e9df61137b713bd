// Planes of other matrices turned into full-range BT.601: what a JPEG
// reader then shows (the JFIF equations, chroma upsampled as libjpeg's
// fancy upsampling does) must be what the source's own matrix shows.
#include "heif/colour_matrix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "heif/range_expansion.h"

namespace heif_test {
namespace {

using xh::convert_to_full_range_bt601;

struct Weights {
  std::uint16_t matrix;
  double kr, kb;  // as H.273 publishes them
};

constexpr Weights kMatrices[] = {{1, 0.2126, 0.0722}, {4, 0.30, 0.11}, {7, 0.212, 0.087}, {9, 0.2627, 0.0593}};

struct Rgb {
  double r, g, b;  // 0 to 255
};

// A canvas of 4:2:0 or 4:2:2 planes, one byte per sample.
struct Canvas {
  int width, height, format;
  std::vector<std::uint8_t> y, cb, cr;
  Canvas(int w, int h, int f)
      : width(w), height(h), format(f), y(w * h), cb(w / 2 * rows()), cr(w / 2 * rows()) {}
  int rows() const { return format == 2 ? height : height / 2; }
  void convert(std::uint16_t matrix, bool full_range) {
    convert_to_full_range_bt601(y.data(), cb.data(), cr.data(), width, height, width, width / 2, format, matrix,
                                full_range);
  }
};

std::uint8_t code(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// Codes the picture `pixel(x, y)` with the given weights; chroma is the mean
// of the samples each chroma sample covers.
template <typename Pixel>
Canvas coded(const Weights& w, bool full, int width, int height, int format, Pixel pixel) {
  Canvas c(width, height, format);
  const double kg = 1 - w.kr - w.kb;
  const double luma_scale = full ? 255 : 219, luma_offset = full ? 0 : 16, chroma_scale = full ? 255 : 224;
  std::vector<double> cb(width * height), cr(width * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgb p = pixel(x, y);
      const double r = p.r / 255, g = p.g / 255, b = p.b / 255;
      const double luma = w.kr * r + kg * g + w.kb * b;
      c.y[y * width + x] = code(luma_offset + luma_scale * luma);
      cb[y * width + x] = (b - luma) / (2 * (1 - w.kb));
      cr[y * width + x] = (r - luma) / (2 * (1 - w.kr));
    }
  }
  const int step = format == 2 ? 1 : 2;
  for (int j = 0; j < c.rows(); ++j) {
    for (int i = 0; i < width / 2; ++i) {
      double sum_b = 0, sum_r = 0;
      for (int dy = 0; dy < step; ++dy)
        for (int dx = 0; dx < 2; ++dx) {
          sum_b += cb[(j * step + dy) * width + 2 * i + dx];
          sum_r += cr[(j * step + dy) * width + 2 * i + dx];
        }
      c.cb[j * (width / 2) + i] = code(128 + chroma_scale * sum_b / (2 * step));
      c.cr[j * (width / 2) + i] = code(128 + chroma_scale * sum_r / (2 * step));
    }
  }
  return c;
}

// libjpeg's fancy upsampling: 3/4 of the nearer chroma sample and 1/4 of
// the next, in each subsampled direction.
double upsampled(const Canvas& c, const std::vector<std::uint8_t>& plane, int x, int y) {
  const auto partner = [](int i, int n) { return std::clamp((i & 1) ? (i >> 1) + 1 : (i >> 1) - 1, 0, n - 1); };
  const int cw = c.width / 2;
  const int xs[2] = {x >> 1, partner(x, cw)};
  const int ys[2] = {c.format == 2 ? y : y >> 1, c.format == 2 ? y : partner(y, c.rows())};
  const double wx[2] = {0.75, 0.25}, wy[2] = {0.75, 0.25};
  double v = 0;
  for (int j = 0; j < 2; ++j)
    for (int i = 0; i < 2; ++i) v += wx[i] * wy[j] * plane[ys[j] * cw + xs[i]];
  return v;
}

// The pixel a reader shows for planes of the given weights and range.
Rgb shown(const Canvas& c, const Weights& w, bool full, int x, int y) {
  const double luma = full ? c.y[y * c.width + x] / 255.0 : (c.y[y * c.width + x] - 16) / 219.0;
  const double chroma_scale = full ? 255 : 224;
  const double cb = (upsampled(c, c.cb, x, y) - 128) / chroma_scale;
  const double cr = (upsampled(c, c.cr, x, y) - 128) / chroma_scale;
  const double r = luma + 2 * (1 - w.kr) * cr, b = luma + 2 * (1 - w.kb) * cb;
  const double g = (luma - w.kr * r - w.kb * b) / (1 - w.kr - w.kb);
  return {255 * r, 255 * g, 255 * b};
}

constexpr Weights kJpeg{6, 0.299, 0.114};

double largest_difference(const Canvas& source, const Weights& w, bool full, const Canvas& converted) {
  double worst = 0;
  for (int y = 0; y < source.height; ++y)
    for (int x = 0; x < source.width; ++x) {
      const Rgb a = shown(source, w, full, x, y), b = shown(converted, kJpeg, true, x, y);
      // Out-of-gamut codes clip in both readers.
      const auto clip = [](double v) { return std::clamp(v, 0.0, 255.0); };
      worst = std::max({worst, std::abs(clip(a.r) - clip(b.r)), std::abs(clip(a.g) - clip(b.g)),
                        std::abs(clip(a.b) - clip(b.b))});
    }
  return worst;
}

TEST(ColourMatrix, EveryConvertibleMatrixShowsTheSameColoursAfterConversion) {
  // Saturated patches meeting at edges that cut through chroma samples, and
  // a smooth sweep: the luma correction needs the chroma a reader upsamples.
  const auto picture = [](int x, int y) {
    if (y < 6) return Rgb{x < 7 ? 230.0 : 20.0, x < 7 ? 20.0 : 40.0, x < 7 ? 20.0 : 230.0};
    if (y < 11) return Rgb{x < 9 ? 30.0 : 240.0, x < 9 ? 210.0 : 220.0, 30.0};
    return Rgb{12.0 * x, 255.0 - 10.0 * y, 128.0 + 4.0 * (x - y)};
  };
  for (const Weights& w : kMatrices) {
    for (const bool full : {false, true}) {
      for (const int format : {1, 2}) {
        const Canvas source = coded(w, full, 20, 18, format, picture);
        Canvas converted = source;
        converted.convert(w.matrix, full);
        EXPECT_LE(largest_difference(source, w, full, converted), 3.0)
            << "matrix " << w.matrix << (full ? " full" : " video") << " range, format " << format;
        // Leaving the planes as they are (what JPEG readers got before) is
        // far off, but for FCC's weights, which are close to BT.601's: the
        // check can tell.
        if (w.matrix != 4) EXPECT_GT(largest_difference(source, w, full, source), 8.0) << "matrix " << w.matrix;
      }
    }
  }
}

TEST(ColourMatrix, GreyIsOnlyTheRangeExpansion) {
  // With no chroma the matrices agree: video-range grey must come out as
  // the BT.601 road's range expansion makes it.
  Canvas grey(16, 4, 1);
  for (int i = 0; i < 64; ++i) grey.y[i] = static_cast<std::uint8_t>(i * 4);
  std::fill(grey.cb.begin(), grey.cb.end(), 128);
  std::fill(grey.cr.begin(), grey.cr.end(), 128);
  Canvas expanded = grey;
  xh::RestrictedRange2fullRangeYUV420(expanded.y.data(), expanded.cb.data(), expanded.cr.data(), 16, 4, 16, 8, 1);
  grey.convert(1, false);
  EXPECT_EQ(grey.y, expanded.y);
  EXPECT_EQ(grey.cb, expanded.cb);
  EXPECT_EQ(grey.cr, expanded.cr);
}

TEST(ColourMatrix, TellsWhichMatricesItTakes) {
  for (const std::uint16_t m : {2, 5, 6}) EXPECT_TRUE(xh::matrix_is_bt601(m)) << m;
  for (const std::uint16_t m : {1, 4, 7, 9}) EXPECT_TRUE(xh::matrix_convertible(m) && !xh::matrix_is_bt601(m)) << m;
  // Identity (GBR), YCgCo, constant luminance, chromaticity-derived, ICtCp
  // and reserved codes are no weighting of R', G' and B'.
  for (const std::uint16_t m : {0, 3, 8, 10, 11, 12, 13, 14, 15, 255})
    EXPECT_FALSE(xh::matrix_convertible(m) || xh::matrix_is_bt601(m)) << m;
}

}  // namespace
}  // namespace heif_test
