/*
 * Samples a tone curve into a table and uses that table to turn linear values back into 8-bit
 * codes. make_transfer_lut must succeed before encode_channel has a table to work with.
 */
#include "engine-watermark/color/transfer_lut.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace kestrova {
namespace {

// Keeps not-a-number, so that the checks below refuse it.
double clamp_unit(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

template <std::size_t N>
bool non_decreasing(const std::array<float, N>& values) {
  for (std::size_t i = 1; i < N; ++i)
    if (!(values[i - 1] <= values[i])) return false;
  return !std::isnan(values[0]);
}

}  // namespace

std::optional<TransferLut> make_transfer_lut(const ToneCurve& curve) {
  TransferLut lut;
  for (int i = 0; i < 256; ++i) lut.forward[i] = static_cast<float>(clamp_unit(curve(i / 255.0)));
  for (int i = 0; i < 255; ++i) lut.thresholds[i] = static_cast<float>(clamp_unit(curve((i + 0.5) / 255.0)));
  // upper_bound below needs sorted thresholds, so this check has to come first.
  if (!non_decreasing(lut.forward) || !non_decreasing(lut.thresholds) || !(lut.forward[255] > lut.forward[0]))
    return std::nullopt;
  for (int k = 0; k <= 4096; ++k) {
    const float point = static_cast<float>(k) / 4096.0f;
    lut.index[k] = static_cast<std::uint8_t>(std::upper_bound(lut.thresholds.begin(), lut.thresholds.end(), point) -
                                             lut.thresholds.begin());
  }
  return lut;
}

double srgb_to_linear(double x) { return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4); }

TransferLut srgb_transfer_lut() {
  std::optional<TransferLut> lut = make_transfer_lut(srgb_to_linear);
  if (!lut) throw std::logic_error("the sRGB curve increases");
  return *lut;
}

float encode_channel(const TransferLut& lut, float v) {
  if (std::isnan(v)) v = 0;
  v = std::clamp(v, 0.0f, 1.0f);
  // The index counts thresholds at or below the grid point under v, so the start is never too high
  // and the scan only moves up. v = 1 uses the extra entry 4096. A value equal to a threshold
  // takes the higher code.
  int code = lut.index[static_cast<int>(std::floor(v * 4096.0f))];
  while (code < 255 && lut.thresholds[code] <= v) ++code;
  return static_cast<float>(code);
}

}  // namespace kestrova
