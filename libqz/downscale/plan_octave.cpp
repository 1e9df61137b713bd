// The octave plan, the default resize method: each component is decoded by
// the smallest scaled inverse DCT (n/8 of a block, n = 1..8) whose output
// still covers its target, and a pixel-domain resize takes it the rest of
// the way. Most of the shrink thus costs no pixel work at all.
#include <algorithm>

#include "libqz/core_log.h"
#include "libqz/downscale/plan.h"
#include "libqz/downscale/plan_rules.h"

namespace qz {
namespace {

using plan_rules::source_height;
using plan_rules::source_width;

// The side a component has after an n/8 inverse DCT. Chroma follows the
// luma side scaled by n/8 (so all components shrink in step), divided by
// its block ratio; n = 8 keeps the component's own side.
long side_at(long luma_side, long own_side, double ratio, int c, int n) {
  if (n == 8) return own_side;
  const long luma_scaled = luma_side * n / 8;
  if (c == 0) return luma_scaled;
  const long r = static_cast<long>(ratio);
  return (luma_scaled + r - 1) / r;
}

int smallest_covering_scale(long luma_side, long own_side, double ratio, int c, long target) {
  int best = 8;
  for (int n = 7; n >= 1 && side_at(luma_side, own_side, ratio, c, n) >= target; --n) best = n;
  return best;
}

}  // namespace

int calc_octv_profile(qztrans* t, dct_ds& plan) {
  if (plan_rules::start_resize_plan(t, plan, t->opts->octave_resize, PlanMethod::kOctave) != 0) return -1;
  const long luma_w = source_width(t, 0);
  const long luma_h = source_height(t, 0);
  for (int c = 0; c < t->src->num_components; ++c) {
    plan.isNN[c] = 1;
    const long own_w = source_width(t, c);
    const long own_h = source_height(t, c);
    int m_h = smallest_covering_scale(luma_w, own_w, plan.ratio_h[c], c, plan.width_pxl[c]);
    int m_v = smallest_covering_scale(luma_h, own_h, plan.ratio_v[c], c, plan.height_pxl[c]);
    plan.isMultiStage[c] = m_h < 8 || m_v < 8;
    // Scaled inverse DCTs exist only for equal sizes or a ratio of 2.
    const int larger = std::max(m_h, m_v);
    const int smaller = std::min(m_h, m_v);
    if (larger != smaller && larger != 2 * smaller) {
      qzlib_log_msg(kLogDebug, "calc_octv_profile() illegal [m_h,m_v] =[%ld, %ld] fix to:", static_cast<long>(m_h),
                    static_cast<long>(m_v));
      m_h = m_v = larger;
      qzlib_log_msg(kLogDebug, "[%ld, %ld]", static_cast<long>(m_h), static_cast<long>(m_v));
    }
    plan.M_h[c] = m_h;
    plan.M_v[c] = m_v;
    plan.width_pxl_idct[c][0] = side_at(luma_w, own_w, plan.ratio_h[c], c, m_h);
    plan.height_pxl_idct[c][0] = side_at(luma_h, own_h, plan.ratio_v[c], c, m_v);
    plan.max_width_pxl_idct[c] = static_cast<int>(plan.width_pxl_idct[c][0]);
    plan.max_height_pxl_idct[c] = static_cast<int>(plan.height_pxl_idct[c][0]);
    plan_rules::setLPF(*t->opts, plan, c);
    plan_rules::set_lpf_cutoffs(plan, c);
  }
  plan_rules::finish_plan(t, plan);
  plan_rules::log_plan(t, plan, "calc_octv_profile()");
  return 0;
}

}  // namespace qz
