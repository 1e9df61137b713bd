// The downscaler's plan: per colour component, how it shrinks (scaled
// inverse DCT size, halvings, low-pass, pixel-domain resize) and what it
// becomes (size, sampling factors, quantised or not). The plan makers only
// compute; carrying a plan out is component_step's job.
#pragma once

#include "libqz/dct_header.h"
#include "libqz/trans/qztrans.h"

namespace qz {

// Which request made the plan.
enum class PlanMethod { kNoResize, kOctave, kDctx2, kOneStage, kPixel };

// Halvings of a 16-bit side never exceed 16; one more entry for the size
// before them.
inline constexpr int kMaxPlanStages = 18;

struct dct_ds {
  PlanMethod method = PlanMethod::kNoResize;
  int M = 0;
  long dst_width = 0;
  long dst_height = 0;
  int is_safe_cds = 0;

  int isLT[kMaxComponents] = {};
  int isQ[kMaxComponents] = {};
  long width_pxl[kMaxComponents] = {};  // target size in pixels
  long height_pxl[kMaxComponents] = {};
  long width_in_blocks[kMaxComponents] = {};  // target size in blocks
  long height_in_blocks[kMaxComponents] = {};
  // The plane sizes the inverse DCT and then each further halving give;
  // only the dctx2 plan has more than entry 0.
  long width_pxl_idct[kMaxComponents][kMaxPlanStages] = {};
  long height_pxl_idct[kMaxComponents][kMaxPlanStages] = {};
  int width_in_blocks_idct[kMaxComponents] = {};
  int height_in_blocks_idct[kMaxComponents] = {};
  int max_width_pxl_idct[kMaxComponents] = {};
  int max_height_pxl_idct[kMaxComponents] = {};
  int K_h[kMaxComponents] = {};
  int K_v[kMaxComponents] = {};
  int M_h[kMaxComponents] = {};
  int M_v[kMaxComponents] = {};
  int M_h_LPF[kMaxComponents] = {};
  int M_v_LPF[kMaxComponents] = {};
  int isLPF[kMaxComponents] = {};
  int isNN[kMaxComponents] = {};
  int isMultiStage[kMaxComponents] = {};
  int num_div_h[kMaxComponents] = {};
  int num_div_v[kMaxComponents] = {};
  double ratio_h[kMaxComponents] = {};  // luma blocks per component block
  double ratio_v[kMaxComponents] = {};
  int h_samp[kMaxComponents] = {};  // the new sampling factors
  int v_samp[kMaxComponents] = {};

  // The plane the last DCT-domain step leaves.
  long last_width(int c) const { return width_pxl_idct[c][num_div_h[c] > 0 ? num_div_h[c] - 1 : 0]; }
  long last_height(int c) const { return height_pxl_idct[c][num_div_v[c] > 0 ? num_div_v[c] - 1 : 0]; }
};

// Each answers 0, or -1 with the transcoder's error number set.
int calc_octv_profile(qztrans* t, dct_ds& plan);  // octave request (the default method)
int calc_ds_profile(qztrans* t, dct_ds& plan);    // no request: keep the size, maybe halve chroma
int calc_as2_profile(qztrans* t, dct_ds& plan);   // dctx2 request: repeated halvings
int calc_as_profile(qztrans* t, dct_ds& plan);    // one-stage DCT request
int calc_rs_profile(qztrans* t, dct_ds& plan);    // pixel-domain request

// Sets plan.is_safe_cds: whether halving the chroma of this source is safe.
void qztrans_safe_cds(qztrans* t, dct_ds& plan);

// Whether the coefficients travel through the intermediate DCT file.
void set_isUseFIODCT_flag(qztrans* t, const dct_ds& plan);

}  // namespace qz
