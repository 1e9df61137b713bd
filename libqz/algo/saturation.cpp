#include "libqz/algo/saturation.h"

#include <algorithm>

#include "libqz/core_log.h"

namespace Algo {

Saturation::Saturation(PlaneSize cb, PlaneSize cr, double YII, double alpha)
    : cb_(cb), cr_(cr), YII_(YII), alpha_(alpha) {}

// 2: vivid, 1: vivid but dark, 0: neither.
int Saturation::sampleClass(int luma, int cb, int cr) const {
  const double y = luma * 0.003921568627451;
  const double r = y + 0.005498037602578 * cr - 0.000000004779977 * cb - 0.700999184881576;
  const double g = y - 0.00134955167908 * cb - 0.002800533943458 * cr + 0.529135916873575;
  const double b = y + 0.006949019866956 * cb + 0.000000001593326 * cr - 0.886000236185939;
  const double mx = std::min(std::max({r, g, b}), 1.0);
  const double mn = std::max(std::min({r, g, b}), 0.0);
  const double s = mx == 0 ? 0 : (mx - mn) / mx;
  if (s > 0.99 && luma >= YII_) return 2;
  if (luma < YII_ && s > 0.99999) return 1;
  return 0;
}

bool Saturation::calc(Picture& picture, const std::uint8_t* cb, const std::uint8_t* cr) const {
  double& satM = picture.context<Context>().satM;
  satM = 0;
  const std::uint8_t* luma = picture.luma();
  const PlaneSize& lumaPlane = picture.lumaPlane();
  // Cb and Cr may differ in size; only samples present in both are measured.
  const int wC = std::min(cb_.width, cr_.width);
  const int hC = std::min(cb_.height, cr_.height);
  const int wY = lumaPlane.width;
  const int hY = lumaPlane.height;
  if (!luma || !cb || !cr || wC <= 0 || hC <= 0 || wY <= 0 || hY <= 0) return true;

  const int v = hY == hC ? 1 : 2;
  const int h = wY == wC ? 1 : 2;
  // The darkest of the (up to) four luma samples over a chroma sample; rows
  // and columns are held inside the luma plane even when chroma is larger.
  auto lumaAt = [&](int i, int j) {
    const int top = std::min(i * v, hY - 1);
    const int bottom = std::clamp((i + 1) * v, 1, hY) - 1;
    const int left = std::min(j * h, wY - 1);
    const int right = std::clamp((j + 1) * h, 1, wY) - 1;
    const std::uint8_t* upper = luma + static_cast<std::ptrdiff_t>(top) * wY;
    const std::uint8_t* lower = luma + static_cast<std::ptrdiff_t>(bottom) * wY;
    return std::min({upper[left], upper[right], lower[left], lower[right]});
  };
  auto classAt = [&](int i, int j) {
    return sampleClass(lumaAt(i, j), cb[static_cast<std::ptrdiff_t>(i) * cb_.width + j],
                       cr[static_cast<std::ptrdiff_t>(i) * cr_.width + j]);
  };

  // Each 2x2 block of chroma samples counts with its weakest class; a last
  // odd row or column is left out.
  long long total = 0;
  for (int i = 0; i + 1 < hC; i += 2)
    for (int j = 0; j + 1 < wC; j += 2)
      total += std::min({classAt(i, j), classAt(i, j + 1), classAt(i + 1, j), classAt(i + 1, j + 1)});

  const double n = static_cast<double>(wC) * hC;
  const double divisor = picture.options().lmc == 3 ? std::min(std::max(n / 8, 500000.0), n) / 8
                                                     : n / 8 * std::clamp(2500000 / n, 0.2, 1.0);
  satM = std::min(static_cast<double>(total) / divisor, 1.0);
  qz::qzlib_log_msg(qz::kLogDebug, "saturation %f (alpha %f)\n", satM, alpha_);
  return true;
}

}  // namespace Algo
