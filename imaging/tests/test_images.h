// Synthetic images for the resampler tests, and a slow but obvious
// floating-point Lanczos3 resize to hold the fixed-point one against.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "imaging/lanczos_weights.h"

namespace kestrova::test_images {

using Bytes = std::vector<std::uint8_t>;

inline Bytes noise(std::size_t bytes, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> value(0, 255);
  Bytes out(bytes);
  for (std::uint8_t& b : out) b = static_cast<std::uint8_t>(value(random));
  return out;
}

// Each row is one value of the pattern per column.
template <typename Pattern>
Bytes plane(std::uint32_t width, std::uint32_t height, Pattern pattern) {
  Bytes out(std::size_t{width} * height);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) out[std::size_t{y} * width + x] = pattern(x, y);
  return out;
}

// Weights of one output sample along one axis, straight from the filter.
inline std::vector<std::pair<std::uint32_t, double>> reference_taps(std::uint32_t src, std::uint32_t dst,
                                                                     std::uint32_t i) {
  if (src == dst) return {{i, 1.0}};
  const double scale = static_cast<double>(dst) / src;
  const double stretch = std::min(1.0, scale);
  const double centre = (i + 0.5) / scale;
  std::vector<std::pair<std::uint32_t, double>> taps;
  double sum = 0;
  for (std::uint32_t j = 0; j < src; ++j) {
    const double w = lanczos3((j + 0.5 - centre) * stretch);
    if (w != 0.0) taps.emplace_back(j, w);
    sum += w;
  }
  for (auto& tap : taps) tap.second /= sum;
  return taps;
}

// Separable, but in doubles and without rounding between the passes.
inline Bytes reference_resize(const Bytes& src, std::uint32_t sw, std::uint32_t sh, unsigned channels,
                              std::uint32_t dw, std::uint32_t dh) {
  std::vector<double> rows(std::size_t{dw} * sh * channels);
  for (std::uint32_t y = 0; y < sh; ++y)
    for (std::uint32_t x = 0; x < dw; ++x)
      for (const auto& [j, w] : reference_taps(sw, dw, x))
        for (unsigned c = 0; c < channels; ++c)
          rows[(std::size_t{y} * dw + x) * channels + c] += w * src[(std::size_t{y} * sw + j) * channels + c];
  Bytes out(std::size_t{dw} * dh * channels);
  for (std::uint32_t y = 0; y < dh; ++y) {
    const auto taps = reference_taps(sh, dh, y);
    for (std::size_t i = 0; i < std::size_t{dw} * channels; ++i) {
      double v = 0;
      for (const auto& [j, w] : taps) v += w * rows[std::size_t{j} * dw * channels + i];
      out[std::size_t{y} * dw * channels + i] = static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
    }
  }
  return out;
}

inline int largest_difference(const Bytes& a, const Bytes& b) {
  int largest = a.size() == b.size() ? 0 : 256;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) largest = std::max(largest, std::abs(a[i] - b[i]));
  return largest;
}

}  // namespace kestrova::test_images
