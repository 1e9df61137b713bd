// The pixel-domain plan: every component is decoded in full and resized in
// the pixel domain.
#include "libqz/downscale/plan.h"
#include "libqz/downscale/plan_rules.h"

namespace qz {

int calc_rs_profile(qztrans* t, dct_ds& plan) {
  if (plan_rules::start_resize_plan(t, plan, t->opts->pixel_resize, PlanMethod::kPixel) != 0) return -1;
  for (int c = 0; c < t->src->num_components; ++c) {
    plan.isNN[c] = 1;
    plan.width_pxl_idct[c][0] = plan_rules::source_width(t, c);
    plan.height_pxl_idct[c][0] = plan_rules::source_height(t, c);
    plan_rules::setLPF(*t->opts, plan, c);
    plan_rules::set_lpf_cutoffs(plan, c);
  }
  plan_rules::finish_plan(t, plan);
  plan_rules::log_plan(t, plan, "calc_rs_profile()");
  return 0;
}

}  // namespace qz
