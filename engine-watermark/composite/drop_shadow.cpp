/*
 * Builds a mark's shadow by blurring its coverage in two passes, first across each mark row and
 * then down the columns. The first pass already widens the rows to the padded width but keeps the
 * mark's height; the second adds the padded rows and the downward shift. Coverage outside the mark
 * counts as 0.
 */
#include "engine-watermark/composite/drop_shadow.h"

#include <algorithm>
#include <cmath>

namespace kestrova {

std::vector<float> gaussian_kernel(std::uint32_t r, double sigma, double centre) {
  std::vector<double> weights(std::size_t{r} * 2 + 1);
  double sum = 0;
  for (std::size_t j = 0; j < weights.size(); ++j) {
    // The peak lies at j = r + centre, so a positive centre moves it towards later weights.
    const double d = static_cast<double>(j) - r - centre;
    weights[j] = std::exp(-d * d / (2 * sigma * sigma));
    sum += weights[j];
  }
  std::vector<float> kernel(weights.size());
  for (std::size_t j = 0; j < weights.size(); ++j) kernel[j] = static_cast<float>(weights[j] / sum);
  return kernel;
}

Mark drop_shadow(MarkImage image, double sigma, double offset) {
  // Also keeps the kernel from dividing by a sigma of 0.
  const double s = std::max(sigma, 0.3);
  const auto r = static_cast<std::uint32_t>(std::ceil(3 * s));
  // With sigma 2 and offset 3, r is 6 and pad is 10; `down` then has 21 weights peaking at index
  // 13, three rows below the mark's own place.
  const auto pad = static_cast<std::uint32_t>(std::ceil(offset)) + r + 1;
  const std::vector<float> across = gaussian_kernel(r, s, 0);
  const std::vector<float> down = gaussian_kernel(pad, s, offset);

  const std::size_t w = image.width, h = image.height;
  const std::size_t padded_w = w + 2 * std::size_t{pad};
  const std::size_t padded_h = h + 2 * std::size_t{pad};

  // Across: intermediate column c gathers the mark columns c - pad - r + j
  // that exist.
  std::vector<float> rows(h * padded_w, 0.0f);
  for (std::size_t y = 0; y < h; ++y) {
    const float* in = image.coverage.data() + y * w;
    float* out = rows.data() + y * padded_w;
    for (std::size_t c = 0; c < padded_w; ++c) {
      // Signed, as it is negative near the left: c = 0, pad = 10 and r = 6 give -16, so j starts
      // at 16, past the 13 weights, and the sum stays 0.
      const std::int64_t first = static_cast<std::int64_t>(c) - pad - r;
      const std::int64_t j_begin = std::max<std::int64_t>(0, -first);
      const std::int64_t j_end = std::min<std::int64_t>(across.size(), static_cast<std::int64_t>(w) - first);
      float sum = 0;
      for (std::int64_t j = j_begin; j < j_end; ++j) sum += across[j] * in[first + j];
      out[c] = sum;
    }
  }

  // Down: shadow row t gathers the intermediate rows t - j that exist; the
  // kernel centred on +offset moves the blur down.
  Mark mark;
  mark.shadow.assign(padded_h * padded_w, 0.0f);
  for (std::size_t t = 0; t < padded_h; ++t) {
    float* out = mark.shadow.data() + t * padded_w;
    // Keeps t - j within 0..h - 1 without unsigned wrap: for h = 5 and t = 8, j starts at 4, which
    // reads the last row.
    const std::size_t j_begin = t >= h ? t - h + 1 : 0;
    const std::size_t j_end = std::min(down.size(), t + 1);
    for (std::size_t j = j_begin; j < j_end; ++j) {
      const float weight = down[j];
      const float* in = rows.data() + (t - j) * padded_w;
      for (std::size_t c = 0; c < padded_w; ++c) out[c] += weight * in[c];
    }
  }
  mark.shadow_margin = pad;
  mark.image = std::move(image);
  return mark;
}

}  // namespace kestrova
