// The decoder stage's downscaler: choose a plan, decide whether the
// coefficients go through the DCT file, carry the plan out component by
// component, and leave the decompressor describing the output image.
#include "libqz/downscale/downscale.h"

#include "libqz/core_log.h"
#include "libqz/downscale/component_step.h"
#include "libqz/downscale/output_dimensions.h"
#include "libqz/downscale/plan.h"
#include "libqz/downscale/plan_rules.h"
#include "libqz/trans/intermediate_files.h"

namespace qz {
namespace {

constexpr int kErrFile = 17;
constexpr int kErrPlan = 13;

// The first enabled request picks the plan; without one the image keeps
// its size.
int make_plan(qztrans* t, dct_ds& plan) {
  const qzopts& o = *t->opts;
  if (o.one_stage_resize.enable) return calc_as_profile(t, plan);
  if (o.dctx2_resize.enable) return calc_as2_profile(t, plan);
  if (o.pixel_resize.enable) return calc_rs_profile(t, plan);
  if (o.octave_resize.enable) return calc_octv_profile(t, plan);
  return calc_ds_profile(t, plan);
}

dcthdr header_of(const qztrans* t, const dct_ds& plan) {
  dcthdr hdr;
  hdr.image_width = static_cast<int>(plan.dst_width);
  hdr.image_height = static_cast<int>(plan.dst_height);
  hdr.color_space = t->src->jpeg_color_space;
  hdr.num_components = t->src->num_components;
  for (int c = 0; c < hdr.num_components; ++c) {
    hdr.comp[c].width = static_cast<int>(plan.width_pxl[c]);
    hdr.comp[c].height = static_cast<int>(plan.height_pxl[c]);
  }
  return hdr;
}

// The decompressor now describes the output: the encoder stage copies its
// size and sampling factors into the destination.
void describe_output(qztrans* t, const dct_ds& plan) {
  jpeg_decompress_struct* src = t->src;
  src->image_width = static_cast<JDIMENSION>(plan.dst_width);
  src->image_height = static_cast<JDIMENSION>(plan.dst_height);
  for (int c = 0; c < src->num_components; ++c) {
    src->comp_info[c].h_samp_factor = plan.h_samp[c];
    src->comp_info[c].v_samp_factor = plan.v_samp[c];
  }
  qz_core_output_dimensions(src);
}

bool usable_source(const qztrans* t) {
  return t->opts && t->src && t->coef_arrays && t->src->num_components >= 1 && t->src->num_components <= kMaxComponents;
}

}  // namespace

void set_isUseFIODCT_flag(qztrans* t, const dct_ds& plan) {
  const qzopts& o = *t->opts;
  int use = 1;
  if (o.files_in_memory) {
    use = o.dct_file ? 1 : 0;
    for (int c = 0; c < t->src->num_components; ++c)
      if (!plan.isLT[c]) use = 1;
  }
  t->isUseFIODCT = use;
  qzlib_log_msg(kLogDebug, "set_isUseFIODCT_flag() qztrans->isUseFIODCT=%ld", static_cast<long>(use));
}

int qztrans_downscale_dct_dec(qztrans* t) {
  if (!t) return -1;
  if (!usable_source(t)) {
    qztrans_set_error(t, kErrPlan);
    return -1;
  }
  const qzopts& o = *t->opts;
  dct_ds plan;
  if (o.op_cds == 1 || o.op_cds == 2) qztrans_safe_cds(t, plan);
  plan_rules::log_source_sampling(t, "qztrans_downscale_dct_dec() before");
  if (make_plan(t, plan) != 0) {
    qztrans_set_error(t, kErrPlan);
    return -1;
  }
  set_isUseFIODCT_flag(t, plan);

  const dcthdr hdr = header_of(t, plan);
  fio* file = nullptr;
  if (t->isUseFIODCT) {
    file = qz_open_file(t, kKindDct, kRoleInput, o.file_mode, kAccessWrite);
    if (!file || dct_write_header(file, hdr) != 0) {
      qzlib_log_msg(kLogError, "downscale_dct_dec() open_file() Failed!!!");
      qztrans_set_error(t, kErrFile);
      return -1;
    }
  }
  t->hdr = hdr;

  for (int c = 0; c < t->src->num_components; ++c) {
    if (!plan.isLT[c]) {
      if (downscale_component(t, plan, c, file) != 0) return -1;
    } else if (file) {
      if (copy_component(t, plan, c, file) != 0) return -1;
    }
  }
  describe_output(t, plan);

  // A later stage reads the file from memory; with none to come it goes.
  if (file && !o.encoder_stage && !o.transcoder_stage) destroy_and_free_fio(t, kDctIn);
  return 0;
}

}  // namespace qz
