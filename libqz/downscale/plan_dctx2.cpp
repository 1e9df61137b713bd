// The dctx2 plan: shrink by repeated halvings while a halving still covers
// the target. The first halving is a 4/8 inverse DCT of the source blocks,
// the further ones are forward/inverse DCT passes over the plane, and a
// pixel-domain resize reaches the exact target.
#include "libqz/downscale/plan.h"
#include "libqz/downscale/plan_rules.h"

namespace qz {
namespace {

using plan_rules::source_height;
using plan_rules::source_width;

// Halvings of the luma side that still cover the target: sizes[0] is the
// side itself, sizes[k] the side after k halvings. Answers the count.
int luma_halvings(long side, long target, long (&sizes)[kMaxPlanStages]) {
  sizes[0] = side;
  int count = 0;
  // One entry is left free for chroma's extra halving.
  while (count + 2 < kMaxPlanStages && sizes[count] / 2 >= target && sizes[count] / 2 >= 1) {
    sizes[count + 1] = sizes[count] / 2;
    ++count;
  }
  return count;
}

// One direction of one component: the sizes it passes through, from the
// luma halvings; chroma being downsampled halves once more.
void plan_direction(const long (&luma)[kMaxPlanStages], int luma_count, long own_side, double ratio, int c, int k,
                    int& m, int& num_div, long (&stages)[kMaxPlanStages]) {
  long sizes[kMaxPlanStages] = {};
  const long r = static_cast<long>(ratio);
  sizes[0] = own_side;
  for (int s = 1; s <= luma_count; ++s) sizes[s] = c == 0 ? luma[s] : (luma[s] + r - 1) / r;
  int count = luma_count;
  if (c > 0 && k == 2) {
    sizes[count + 1] = sizes[count] / 2 > 1 ? sizes[count] / 2 : 1;
    ++count;
  }
  if (count == 0) {
    m = 8;
    num_div = 1;
    stages[0] = own_side;
    return;
  }
  m = 4;
  num_div = count;
  for (int s = 0; s < count; ++s) stages[s] = sizes[s + 1];
}

}  // namespace

int calc_as2_profile(qztrans* t, dct_ds& plan) {
  if (plan_rules::start_resize_plan(t, plan, t->opts->dctx2_resize, PlanMethod::kDctx2) != 0) return -1;
  long luma_w[kMaxPlanStages] = {};
  long luma_h[kMaxPlanStages] = {};
  const int count_w = luma_halvings(source_width(t, 0), plan.width_pxl[0], luma_w);
  const int count_h = luma_halvings(source_height(t, 0), plan.height_pxl[0], luma_h);
  for (int c = 0; c < t->src->num_components; ++c) {
    plan.isNN[c] = 1;
    plan_direction(luma_w, count_w, source_width(t, c), plan.ratio_h[c], c, plan.K_h[c], plan.M_h[c], plan.num_div_h[c],
                   plan.width_pxl_idct[c]);
    plan_direction(luma_h, count_h, source_height(t, c), plan.ratio_v[c], c, plan.K_v[c], plan.M_v[c],
                   plan.num_div_v[c], plan.height_pxl_idct[c]);
    plan.isMultiStage[c] = plan.M_h[c] < 8 || plan.M_v[c] < 8;
    plan.max_width_pxl_idct[c] = static_cast<int>(plan.width_pxl_idct[c][0]);
    plan.max_height_pxl_idct[c] = static_cast<int>(plan.height_pxl_idct[c][0]);
    plan_rules::setLPF(*t->opts, plan, c);
    plan_rules::set_lpf_cutoffs(plan, c);
  }
  plan_rules::finish_plan(t, plan);
  plan_rules::log_plan(t, plan, "calc_as2_profile()");
  return 0;
}

}  // namespace qz
