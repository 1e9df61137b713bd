#include "imaging/lanczos_weights.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestrova {
namespace {

constexpr double kRadius = 3.0;
constexpr std::int64_t kOne = std::int64_t{1} << kWeightBits;

AxisWeights identity_weights(std::uint32_t len) {
  AxisWeights table;
  table.stride = 1;
  table.first.resize(len);
  table.count.assign(len, 1);
  table.weights.assign(len, static_cast<std::int16_t>(kOne));
  for (std::uint32_t i = 0; i < len; ++i) table.first[i] = i;
  return table;
}

// Rounds the running total rather than each weight: every weight is then
// within one step of its exact value and the sum is exactly kOne, which
// matters when thousands of small taps would otherwise drift.
void quantise(const std::vector<double>& exact, std::size_t taps, double sum, std::int16_t* out) {
  double running = 0.0;
  std::int64_t previous = 0;
  for (std::size_t k = 0; k < taps; ++k) {
    running += exact[k] / sum;
    const std::int64_t total = k + 1 == taps ? kOne : std::llround(running * static_cast<double>(kOne));
    out[k] = static_cast<std::int16_t>(std::clamp<std::int64_t>(total - previous, INT16_MIN, INT16_MAX));
    previous = total;
  }
}

}  // namespace

double lanczos3(double x) {
  x = std::fabs(x);
  if (x == 0.0) return 1.0;
  if (x >= kRadius) return 0.0;
  const double px = std::numbers::pi * x;
  return kRadius * std::sin(px) * std::sin(px / kRadius) / (px * px);
}

AxisWeights lanczos3_axis_weights(std::uint32_t src_len, std::uint32_t dst_len) {
  if (src_len == dst_len) return identity_weights(dst_len);

  const double scale = static_cast<double>(dst_len) / src_len;
  const double stretch = std::min(scale, 1.0);
  const double support = kRadius / stretch;
  // floor and ceil of a window 2 * support wide cover at most this many samples.
  const std::uint32_t window =
      static_cast<std::uint32_t>(std::min<double>(src_len, std::ceil(2.0 * support) + 2.0));

  AxisWeights table;
  table.first.resize(dst_len);
  table.count.resize(dst_len);
  std::vector<double> exact(window);
  std::vector<std::int16_t> taps(window);
  std::vector<std::int16_t> packed;
  packed.reserve(std::size_t{dst_len} * window);
  std::uint32_t stride = 1;

  for (std::uint32_t i = 0; i < dst_len; ++i) {
    const double centre = (i + 0.5) / scale;
    const auto lo = static_cast<std::uint32_t>(std::max(0.0, std::floor(centre - support)));
    const auto hi = static_cast<std::uint32_t>(std::min<double>(src_len, std::ceil(centre + support)));
    const std::size_t n = std::min<std::size_t>(hi > lo ? hi - lo : 0, window);

    double sum = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
      exact[k] = lanczos3((lo + k + 0.5 - centre) * stretch);
      sum += exact[k];
    }
    std::size_t begin = 0;
    std::size_t end = n;
    if (n == 0 || sum <= 1e-9) {
      // Cannot happen for a centre inside the source, whose nearest sample
      // always carries weight; the nearest sample is the safe answer anyway.
      const auto nearest = std::min<std::uint32_t>(static_cast<std::uint32_t>(centre), src_len - 1);
      table.first[i] = nearest;
      table.count[i] = 1;
      packed.push_back(static_cast<std::int16_t>(kOne));
      continue;
    }
    quantise(exact, n, sum, taps.data());
    while (begin + 1 < end && taps[begin] == 0) ++begin;
    while (end - 1 > begin && taps[end - 1] == 0) --end;
    table.first[i] = lo + static_cast<std::uint32_t>(begin);
    table.count[i] = static_cast<std::uint32_t>(end - begin);
    stride = std::max(stride, table.count[i]);
    packed.insert(packed.end(), taps.begin() + static_cast<std::ptrdiff_t>(begin),
                  taps.begin() + static_cast<std::ptrdiff_t>(end));
  }

  // Pad every output sample to the same stride so a row's weights are found
  // by multiplication rather than a second offset table.
  table.stride = stride;
  table.weights.assign(std::size_t{dst_len} * stride, 0);
  std::size_t from = 0;
  for (std::uint32_t i = 0; i < dst_len; ++i) {
    std::copy_n(packed.begin() + static_cast<std::ptrdiff_t>(from), table.count[i],
                table.weights.begin() + static_cast<std::ptrdiff_t>(std::size_t{i} * stride));
    from += table.count[i];
  }
  return table;
}

}  // namespace kestrova
