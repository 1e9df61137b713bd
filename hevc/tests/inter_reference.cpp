/*
 * Computes H.265 inter prediction sample by sample in 64-bit arithmetic, as a plain reference for
 * other implementations. Interpolation turns reference samples into intermediate values at 14-bit
 * scale; the default and explicit weighting functions then round one or two of these to the bit
 * depth and clip them. Nothing is kept between calls, but the same bit depth must be passed to
 * both stages.
 */
#include "hevc/tests/inter_reference.h"

#include <algorithm>

namespace wqkhevc::reference {
namespace {

// Indexed by quarter-sample fraction. Each row sums to 64, so flat areas keep their level.
constexpr int kLuma[4][8] = {
    {0, 0, 0, 64, 0, 0, 0, 0},
    {-1, 4, -10, 58, 17, -5, 1, 0},
    {-1, 4, -11, 40, 40, -11, 4, -1},
    {0, 1, -5, 17, 58, -10, 4, -1},
};
constexpr int kChroma[8][4] = {
    {0, 64, 0, 0},    {-2, 58, 10, -2}, {-4, 54, 16, -2}, {-6, 46, 28, -4},
    {-4, 36, 36, -4}, {-4, 28, 46, -6}, {-2, 16, 54, -4}, {-2, 10, 58, -2},
};

int clipTo(int64_t value, int bitDepth) {
  return static_cast<int>(std::clamp<int64_t>(value, 0, (int64_t{1} << bitDepth) - 1));
}

}  // namespace

int Plane::at(int x, int y) const {
  // Coordinates outside the picture take the nearest edge sample, so blocks may lie partly or
  // wholly outside. The plane must not be empty.
  x = std::clamp(x, 0, width - 1);
  y = std::clamp(y, 0, height - 1);
  return samples[static_cast<size_t>(y) * width + x];
}

std::vector<int64_t> interpolate(const Plane& ref, int xInt, int yInt, int xFrac, int yFrac, int width, int height,
                                 bool luma, int bitDepth) {
  const int taps = luma ? 8 : 4;
  const int reach = luma ? 3 : 1;
  auto tap = [&](int fraction, int k) { return luma ? kLuma[fraction][k] : kChroma[fraction][k]; };
  // These bring each path to the same scale. A flat 10-bit area of 100 gives 100 << 4 = 1600 when
  // copied and 6400 >> 2 = 1600 when filtered. Depths below 8 would make the first shift negative.
  const int shift1 = bitDepth - 8, shift2 = 6, shift3 = 14 - bitDepth;
  std::vector<int64_t> out(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int xi = xInt + x, yi = yInt + y;
      int64_t value = 0;
      if (xFrac == 0 && yFrac == 0) {
        value = int64_t{ref.at(xi, yi)} << shift3;
      } else if (yFrac == 0) {
        for (int k = 0; k < taps; ++k) value += tap(xFrac, k) * int64_t{ref.at(xi + k - reach, yi)};
        value >>= shift1;
      } else if (xFrac == 0) {
        for (int k = 0; k < taps; ++k) value += tap(yFrac, k) * int64_t{ref.at(xi, yi + k - reach)};
        value >>= shift1;
      } else {
        // Rows are filtered first and shifted before the vertical pass, as the order decides the
        // rounding.
        for (int k = 0; k < taps; ++k) {
          int64_t row = 0;
          for (int j = 0; j < taps; ++j) row += tap(xFrac, j) * int64_t{ref.at(xi + j - reach, yi + k - reach)};
          value += tap(yFrac, k) * (row >> shift1);
        }
        value >>= shift2;
      }
      out[static_cast<size_t>(y) * width + x] = value;
    }
  }
  return out;
}

int defaultUni(int64_t p, int bitDepth) {
  const int shift = 14 - bitDepth;
  return clipTo((p + (int64_t{1} << (shift - 1))) >> shift, bitDepth);
}

int defaultBi(int64_t p0, int64_t p1, int bitDepth) {
  const int shift = 15 - bitDepth;
  return clipTo((p0 + p1 + (int64_t{1} << (shift - 1))) >> shift, bitDepth);
}

int explicitUni(int64_t p, int weight, int offset, int log2Denominator, int bitDepth) {
  const int log2Wd = log2Denominator + 14 - bitDepth;
  // With no bits to shift out, the rounding term would need a negative shift.
  if (log2Wd < 1) return clipTo(p * weight + offset, bitDepth);
  return clipTo(((p * weight + (int64_t{1} << (log2Wd - 1))) >> log2Wd) + offset, bitDepth);
}

int explicitBi(int64_t p0, int64_t p1, int weight0, int weight1, int offset0, int offset1, int log2Denominator,
               int bitDepth) {
  const int log2Wd = log2Denominator + 14 - bitDepth;
  // The offsets are averaged with rounding inside the final shift. At 8 bits, two predictions of
  // 6400, weights 1, denominator 0 and offsets 2 and 3 give (12800 + 384) >> 7 = 103.
  return clipTo((p0 * weight0 + p1 * weight1 + ((int64_t{offset0} + offset1 + 1) << log2Wd)) >> (log2Wd + 1),
                bitDepth);
}

}  // namespace wqkhevc::reference
