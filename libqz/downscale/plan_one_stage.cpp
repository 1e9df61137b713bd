// The one-stage DCT plan: one scaled inverse DCT (8, 4 or 2 samples per
// block, the same for every component) chosen by the strongest shrink, then
// a pixel-domain resize to the target.
#include <algorithm>

#include "libqz/core_log.h"
#include "libqz/downscale/plan.h"
#include "libqz/downscale/plan_rules.h"

namespace qz {
namespace {

constexpr int kErrUnsupportedFactors = 12;

using plan_rules::source_height;
using plan_rules::source_width;

}  // namespace

int calc_as_profile(qztrans* t, dct_ds& plan) {
  if (plan_rules::start_resize_plan(t, plan, t->opts->one_stage_resize, PlanMethod::kOneStage) != 0) return -1;
  const int n = t->src->num_components;
  double factor_h = 0;
  double factor_v = 0;
  for (int c = 0; c < n; ++c) {
    factor_h = std::max(factor_h, static_cast<double>(source_width(t, c)) / plan.width_pxl[c]);
    factor_v = std::max(factor_v, static_cast<double>(source_height(t, c)) / plan.height_pxl[c]);
  }
  int m = 8;
  if (factor_h <= 4 && factor_v <= 4) {
    m = 8;
  } else if (factor_h <= 8 && factor_v <= 8) {
    m = 4;
  } else if ((factor_h > 8 && factor_v >= 4) || (factor_v > 8 && factor_h >= 4)) {
    m = 2;
  } else {
    // A 2/8 decode would leave the mild direction below its target.
    qzlib_log_msg(kLogError,
                  "Error!!! resize command Failed!!! NOT YET SUPPORTED:factors that are larger than 8 in one "
                  "dimension and smaller than 4 in other");
    qztrans_set_error(t, kErrUnsupportedFactors);
    return -1;
  }
  plan.M = m;
  for (int c = 0; c < n; ++c) {
    plan.M_h[c] = plan.M_v[c] = m;
    plan.isNN[c] = 1;
    plan.width_pxl_idct[c][0] = std::max(1L, source_width(t, c) * m / 8);
    plan.height_pxl_idct[c][0] = std::max(1L, source_height(t, c) * m / 8);
    plan_rules::setLPF(*t->opts, plan, c);
    plan_rules::set_lpf_cutoffs(plan, c);
  }
  plan_rules::finish_plan(t, plan);
  plan_rules::log_plan(t, plan, "calc_as_profile()");
  return 0;
}

}  // namespace qz
