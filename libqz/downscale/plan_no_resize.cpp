// The no-resize plan: the image keeps its size unless the resize switch
// asks for an M/8 decode, and chroma that may safely be downsampled is
// decoded at half the inverse-DCT size (4:4:4 becomes 4:2:0, 4:2:2 is
// halved vertically). Everything else is copied block for block.
#include "libqz/core_log.h"
#include "libqz/downscale/plan.h"
#include "libqz/downscale/plan_rules.h"

namespace qz {
namespace {

constexpr int kErrPlan = 13;

using plan_rules::blocks_for;
using plan_rules::source_height;
using plan_rules::source_height_in_blocks;
using plan_rules::source_width;
using plan_rules::source_width_in_blocks;

// Whether a chroma side below half of luma's lost a pixel to rounding and
// gets it back. That holds only for a component sampled at luma's density or
// half of it; a quarter-sampled one (4:1:1) is below half by its layout, and
// a pixel more would make a block column the source does not have.
bool rounds_up(long side, long luma_side, int block_ratio) { return block_ratio <= 2 && 2 * side < luma_side; }

// An even M splits evenly between the chroma factors, so the inverse DCT
// alone makes the chroma plane.
void even_chroma(dct_ds& plan, int c, long own_w, long own_h) {
  plan.M_h[c] = plan.M / plan.K_h[c];
  plan.M_v[c] = plan.M / plan.K_v[c];
  const long scaled_w = plan.M_h[c] * own_w / 8;
  const long scaled_h = plan.M_v[c] * own_h / 8;
  // Chroma never falls below half of luma's decoded side.
  plan.width_pxl_idct[c][0] = rounds_up(scaled_w, plan.width_pxl_idct[0][0], plan.ratio_h[c]) ? scaled_w + 1 : scaled_w;
  plan.height_pxl_idct[c][0] =
      rounds_up(scaled_h, plan.height_pxl_idct[0][0], plan.ratio_v[c]) ? scaled_h + 1 : scaled_h;
  plan.width_pxl[c] = plan.width_pxl_idct[c][0];
  plan.height_pxl[c] = plan.height_pxl_idct[c][0];
}

// An odd M cannot be halved by a scaled inverse DCT: the plane is decoded
// at M/8 and halved in the pixel domain.
void odd_chroma(const qzopts& opts, dct_ds& plan, int c, long own_w, long own_h) {
  const int m = plan.M;
  plan.M_h[c] = plan.M_v[c] = m;
  const long luma_w = plan.width_pxl[0];
  const long luma_h = plan.height_pxl[0];
  const long scaled_w = own_w * m / 8;
  const long scaled_h = own_h * m / 8;
  plan.width_pxl_idct[c][0] = rounds_up(scaled_w / plan.K_h[c], luma_w, plan.ratio_h[c]) ? scaled_w + 1 : scaled_w;
  plan.height_pxl_idct[c][0] = rounds_up(scaled_h / plan.K_v[c], luma_h, plan.ratio_v[c]) ? scaled_h + 1 : scaled_h;
  long target_w = plan.width_pxl_idct[c][0] / plan.K_h[c];
  long target_h = plan.height_pxl_idct[c][0] / plan.K_v[c];
  if (rounds_up(target_w, luma_w, plan.ratio_h[c])) ++target_w;
  if (rounds_up(target_h, luma_h, plan.ratio_v[c])) ++target_h;
  plan.width_pxl[c] = target_w;
  plan.height_pxl[c] = target_h;
  plan.isNN[c] = 1;
  plan_rules::setLPF(opts, plan, c);
  plan.M_h_LPF[c] = m / plan.K_h[c] > 1 ? m / plan.K_h[c] : 1;
  plan.M_v_LPF[c] = m / plan.K_v[c] > 1 ? m / plan.K_v[c] : 1;
}

}  // namespace

int calc_ds_profile(qztrans* t, dct_ds& plan) {
  const qzopts& o = *t->opts;
  const int m = o.resize_switch ? o.resize_switch : 8;
  if (m < 1 || m > 8) {
    // No inverse DCT makes more than 8 or fewer than 1 sample per block.
    qzlib_log_msg(kLogError, "calc_ds_profile() Error!!! Illegal resize switch M=%ld", static_cast<long>(m));
    qztrans_set_error(t, kErrPlan);
    return -1;
  }
  plan_rules::start_plan(t, plan, PlanMethod::kNoResize);
  plan.M = m;
  plan_rules::choose_chroma_downsampling(t, plan);
  const int n = t->src->num_components;
  const bool dequantise = o.resize_switch || (o.op_cds && plan.is_safe_cds == 1);
  if (!t->no_transcode && o.transcoder_stage && dequantise) {
    for (int c = 0; c < n; ++c) plan.isQ[c] = 0;
    t->gfDCTSourceIsIQ = 1;
  }

  plan.M_h[0] = plan.M_v[0] = m;
  plan.width_pxl_idct[0][0] = m * source_width(t, 0) / 8;
  plan.height_pxl_idct[0][0] = m * source_height(t, 0) / 8;
  plan.width_pxl[0] = plan.width_pxl_idct[0][0];
  plan.height_pxl[0] = plan.height_pxl_idct[0][0];
  plan.dst_width = plan.width_pxl[0];
  plan.dst_height = plan.height_pxl[0];
  for (int c = 1; c < n; ++c) {
    if (m % 2 == 0)
      even_chroma(plan, c, source_width(t, c), source_height(t, c));
    else
      odd_chroma(o, plan, c, source_width(t, c), source_height(t, c));
  }
  for (int c = 0; c < n; ++c) {
    plan.max_width_pxl_idct[c] = static_cast<int>(plan.width_pxl_idct[c][0]);
    plan.max_height_pxl_idct[c] = static_cast<int>(plan.height_pxl_idct[c][0]);
    plan.isLT[c] = blocks_for(plan.width_pxl[c]) == source_width_in_blocks(t, c) &&
                   blocks_for(plan.height_pxl[c]) == source_height_in_blocks(t, c);
  }
  plan_rules::finish_plan(t, plan);
  plan_rules::log_plan(t, plan, "calc_ds_profile()");
  return 0;
}

}  // namespace qz
