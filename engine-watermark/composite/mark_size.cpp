#include "engine-watermark/composite/mark_size.h"

#include <algorithm>
#include <cmath>

namespace kestrova {
namespace {

constexpr double kMinHeight = 12;
constexpr double kMaxWidthShare = 0.94;
constexpr double kMaxHeightShare = 0.15;
constexpr double kMaxPixels = 16'000'000;

// Halves away from zero; negative and not-a-number sides count as 0, and a
// mark is never narrower or lower than one pixel.
std::uint32_t whole_side(double v) {
  const double rounded = v > 0 ? std::round(v) : 0;
  return rounded < 1 ? 1 : static_cast<std::uint32_t>(std::min(rounded, 4294967295.0));
}

}  // namespace

MarkSize mark_size(double W, double H, double size_percent, double ratio, std::optional<double> width_cap) {
  double w = W * size_percent / 100;
  if (width_cap) w = std::min(w, *width_cap);
  double h;
  if (ratio * w < kMinHeight) {
    h = kMinHeight;
    w = kMinHeight / ratio;
  } else {
    h = ratio * w;
  }
  if (w > kMaxWidthShare * W) {
    w = kMaxWidthShare * W;
    h = kMaxWidthShare * W * ratio;
  }
  if (h > kMaxHeightShare * H) {
    h = kMaxHeightShare * H;
    w = kMaxHeightShare * H / ratio;
  }
  if (w * h > kMaxPixels) {
    const double shrink = std::sqrt(kMaxPixels / (w * h));
    w *= shrink;
    h *= shrink;
  }
  return MarkSize{whole_side(w), whole_side(h)};
}

}  // namespace kestrova
