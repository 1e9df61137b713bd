/*
 * Turns a resize request into per-component target sizes, sampling factors and low-pass settings
 * held in the shared dct_ds. A plan maker calls start_resize_plan first, fills in the inverse-DCT
 * sizes, runs setLPF and set_lpf_cutoffs for each component, and then calls finish_plan and
 * log_plan. Later steps divide by the sizes that earlier ones stored, so the order matters. Chroma
 * halving also reads is_safe_cds, which has to be settled before the plan is started.
 */
#include "libqz/downscale/plan_rules.h"

#include <algorithm>

#include "libqz/core_log.h"

namespace qz::plan_rules {
namespace {

constexpr int kErrAboveSource = 10;
constexpr int kErrNoPixels = 11;

const jpeg_component_info& component(const qztrans* t, int c) { return t->src->comp_info[c]; }

void log_destination_failure(PlanMethod method) {
  if (method == PlanMethod::kDctx2) {
    qzlib_log_msg(kLogError, "downscale_dct_dec() -as2 calculating destination dimensions failed!!!");
    qzlib_log_msg(kLogLevel16, "Output resolution is above source resolution");
  } else {
    qzlib_log_msg(kLogError, "downscale_dct_dec() calculating destination dimensions failed!!!");
  }
}

// The request's width and height in pixels; 0, or -1 with the error set.
int destination(qztrans* t, const qzopts_resize& request, PlanMethod method, long& width, long& height) {
  const long src_w = static_cast<long>(t->src->image_width);
  const long src_h = static_cast<long>(t->src->image_height);
  // Both products are cut down to whole pixels: 50 percent of 101 gives 50, and 1 percent of 60
  // gives 0, which the check for sides below 1 then refuses.
  if (request.by_percent) {
    width = static_cast<long>(static_cast<double>(src_w) * request.percent / 100.0);
    height = static_cast<long>(static_cast<double>(src_h) * request.percent / 100.0);
  } else {
    width = request.width;
    height = request.height;
  }
  // A percentage above 100 is refused like a size above the source: the
  // intermediate files are sized for the source's blocks.
  const char* prefix = method == PlanMethod::kOctave ? "qztrans_calc_octv_profile() " : "";
  // A side equal to the source passes. Width is tested first, so a request too large in both
  // directions reports only its width.
  if (width > src_w) {
    qzlib_log_msg(kLogError, "%sError!!! resize command Failed!!! Illegal destination width:%ld > source width: %ld",
                  prefix, width, src_w);
    qztrans_set_error(t, kErrAboveSource);
    return -1;
  }
  if (height > src_h) {
    qzlib_log_msg(kLogError, "%sError!!! resize command Failed!!!. Illegal destination height:%ld > source height: %ld",
                  prefix, height, src_h);
    qztrans_set_error(t, kErrAboveSource);
    return -1;
  }
  // Later code divides by both sides, so zero and negative requests must stop here.
  if (width < 1 || height < 1) {
    qzlib_log_msg(kLogLevel16, "Can't perform resize, one of output image dimensions is less than 1 pixel");
    qztrans_set_error(t, kErrNoPixels);
    return -1;
  }
  return 0;
}

}  // namespace

// libjpeg rounds a component's own size up, so chroma at half the width of a 101 pixel image is 51
// wide.
long source_width(const qztrans* t, int c) { return static_cast<long>(component(t, c).downsampled_width); }
long source_height(const qztrans* t, int c) { return static_cast<long>(component(t, c).downsampled_height); }
// These counts cover the component's own samples, 7 blocks for 51 pixels, without the padding
// blocks that complete an interleaved MCU.
long source_width_in_blocks(const qztrans* t, int c) { return static_cast<long>(component(t, c).width_in_blocks); }
long source_height_in_blocks(const qztrans* t, int c) { return static_cast<long>(component(t, c).height_in_blocks); }

// Sets only the fields below. Targets, isLT, isNN, isLPF and the inverse-DCT sizes keep whatever
// the plan already held until later steps write them.
void start_plan(const qztrans* t, dct_ds& plan, PlanMethod method) {
  plan.method = method;
  plan.M = 8;
  const int n = t->src->num_components;
  for (int c = 0; c < n; ++c) {
    // Source blocks of luma per block of this component, never below 1.
    const double across = static_cast<double>(source_width_in_blocks(t, 0)) / source_width_in_blocks(t, c);
    const double down = static_cast<double>(source_height_in_blocks(t, 0)) / source_height_in_blocks(t, c);
    // Rounding to nearest absorbs odd block counts: 13 luma blocks over 7 chroma blocks is 1.86,
    // which becomes 2. Component 0 is compared with itself and gets 1.
    plan.ratio_h[c] = std::max(1, static_cast<int>(across + 0.5));
    plan.ratio_v[c] = std::max(1, static_cast<int>(down + 0.5));
    plan.K_h[c] = plan.K_v[c] = 1;
    plan.M_h[c] = plan.M_v[c] = 8;
    plan.num_div_h[c] = plan.num_div_v[c] = 1;
    plan.isQ[c] = 1;
  }
}

void choose_chroma_downsampling(const qztrans* t, dct_ds& plan) {
  const qzopts& o = *t->opts;
  const bool allowed = o.op_cds != 0 && plan.is_safe_cds == 1;
  // Luma is skipped and keeps the K of 1 from start_plan.
  for (int c = 1; c < t->src->num_components; ++c) {
    const bool same_width = source_width_in_blocks(t, c) == source_width_in_blocks(t, 0);
    const bool same_height = source_height_in_blocks(t, c) == source_height_in_blocks(t, 0);
    // A direction is halved only where chroma has as many blocks as luma, so chroma that already
    // has fewer is not halved again. A 4:2:2 source can therefore get K_h 1 and K_v 2.
    plan.K_h[c] = allowed && same_width && o.cds_horizontal == 1 ? 2 : 1;
    plan.K_v[c] = allowed && same_height && o.cds_vertical == 1 ? 2 : 1;
  }
}

// With luma 101, a side of 50 becomes 51 because twice 50 falls short; with luma 100, a side of 99
// becomes 100 and a side of 50 stays. A side of 0 becomes 1 for any luma side of at least 1, so no
// chroma target ends up empty. At most one pixel is added.
long round_chroma_side(long side, long luma_side) {
  return 2 * side < luma_side || luma_side == side + 1 ? side + 1 : side;
}

int start_resize_plan(qztrans* t, dct_ds& plan, const qzopts_resize& request, PlanMethod method) {
  // Must be read before no_transcode is cleared below, or it would be true for every request.
  const bool was_transcoding = !t->no_transcode;
  start_plan(t, plan, method);
  long width = 0;
  long height = 0;
  // On refusal the plan holds only the defaults from start_plan, and no_transcode is left as it
  // was.
  if (destination(t, request, method, width, height) != 0) {
    log_destination_failure(method);
    return -1;
  }
  t->no_transcode = 0;
  plan.dst_width = width;
  plan.dst_height = height;
  // The chroma targets below divide by K_h and K_v, so this has to run before them.
  choose_chroma_downsampling(t, plan);

  const long src_w = static_cast<long>(t->src->image_width);
  const long src_h = static_cast<long>(t->src->image_height);
  plan.width_pxl[0] = width;
  plan.height_pxl[0] = height;
  plan.isLT[0] = width == src_w && height == src_h;
  for (int c = 1; c < t->src->num_components; ++c) {
    const long own_w = source_width(t, c);
    const long own_h = source_height(t, c);
    long target_w = 0;
    long target_h = 0;
    // Both branches compute the same ratio, but the pixel plan multiplies first while the others
    // divide by the shrink factor. Since the result is truncated, floating-point rounding can make
    // them differ by a pixel, so the two forms are not interchangeable. Example: own width 500,
    // source 1000 and target 301 give 150.5, cut to 150, which round_chroma_side raises to 151.
    if (method == PlanMethod::kPixel) {
      target_w = static_cast<long>(static_cast<double>(own_w) * width / src_w / plan.K_h[c]);
      target_h = static_cast<long>(static_cast<double>(own_h) * height / src_h / plan.K_v[c]);
    } else {
      target_w = static_cast<long>(own_w / (static_cast<double>(src_w) / width) / plan.K_h[c]);
      target_h = static_cast<long>(own_h / (static_cast<double>(src_h) / height) / plan.K_v[c]);
    }
    plan.width_pxl[c] = round_chroma_side(target_w, width);
    plan.height_pxl[c] = round_chroma_side(target_h, height);
    // Judged for each component against its own source size: a 4:4:4 image kept at full size but
    // with halved chroma has isLT set for luma and not for chroma.
    plan.isLT[c] = plan.width_pxl[c] == own_w && plan.height_pxl[c] == own_h;
  }

  // The two settings go together: isQ 0 makes the forward transform leave this plan's coefficients
  // undivided, and gfDCTSourceIsIQ records that on the transcoder. Otherwise isQ keeps its default
  // of 1.
  if (was_transcoding && t->opts->transcoder_stage) {
    for (int c = 0; c < t->src->num_components; ++c) plan.isQ[c] = 0;
    t->gfDCTSourceIsIQ = 1;
  }
  return 0;
}

void setLPF(const qzopts& opts, dct_ds& plan, int c) {
  // One shrinking side is enough to go on. When neither side shrinks, isLPF is left untouched
  // rather than set to 0.
  if (plan.width_pxl[c] >= plan.last_width(c) && plan.height_pxl[c] >= plan.last_height(c)) return;
  int lpf = 0;
  if (opts.op_lpf == 1) {
    lpf = 1;
  } else if (opts.op_lpf == 2) {
    // Here op_fr decides: 0 filters every component, 2 filters chroma only, and other values
    // filter nothing.
    switch (opts.op_fr) {
      case 0:
        lpf = 1;
        break;
      case 2:
        lpf = c > 0 ? 1 : 0;
        break;
      default:
        lpf = 0;
        break;
    }
  }
  plan.isLPF[c] = lpf;
  qzlib_log_msg(kLogDebug, "setLPF() [op_fr, op_lpf, comp_index]=[%ld, %ld, %ld] =>isLPF=%ld",
                static_cast<long>(opts.op_fr), static_cast<long>(opts.op_lpf), static_cast<long>(c),
                static_cast<long>(lpf));
}

// Expresses the target as eighths of the plane being resized, rounded down but at least 1: 1000 to
// 300 pixels gives 2.4, so 2, and 1000 to 100 gives 0.8, raised to 1. It is computed whether or
// not isLPF is set.
void set_lpf_cutoffs(dct_ds& plan, int c) {
  const double across = static_cast<double>(plan.width_pxl[c]) / plan.last_width(c) * 8;
  const double down = static_cast<double>(plan.height_pxl[c]) / plan.last_height(c) * 8;
  plan.M_h_LPF[c] = std::max(1, static_cast<int>(across));
  plan.M_v_LPF[c] = std::max(1, static_cast<int>(down));
}

namespace {

// Sampling factors along one direction: each component's size over the
// smallest one, rounded. Block counts decide, except where luma fits in one
// block: there every component is one block and only the pixel sides still
// show that chroma is half as wide.
void sampling_factors(int n, const long* blocks, const long* pixels, int* factors) {
  // For an 8 pixel luma side and 4 pixel chroma, both are one block, and the pixel sides give 2 to
  // 1. For 101 and 51 pixels, the 13 and 7 blocks also round to 2 to 1.
  const long* sizes = blocks[0] == 1 ? pixels : blocks;
  long smallest = sizes[0];
  for (int c = 1; c < n; ++c) smallest = std::min(smallest, sizes[c]);
  for (int c = 0; c < n; ++c) factors[c] = static_cast<int>(static_cast<double>(sizes[c]) / smallest + 0.5);
}

}  // namespace

// Needs the targets and the first inverse-DCT sizes of every component. The block counts are
// stored for all components before the factors, which compare them with each other.
void finish_plan(const qztrans* t, dct_ds& plan) {
  const int n = t->src->num_components;
  for (int c = 0; c < n; ++c) {
    plan.width_in_blocks[c] = blocks_for(plan.width_pxl[c]);
    plan.height_in_blocks[c] = blocks_for(plan.height_pxl[c]);
    plan.width_in_blocks_idct[c] = static_cast<int>(blocks_for(plan.width_pxl_idct[c][0]));
    plan.height_in_blocks_idct[c] = static_cast<int>(blocks_for(plan.height_pxl_idct[c][0]));
  }
  sampling_factors(n, plan.width_in_blocks, plan.width_pxl, plan.h_samp);
  sampling_factors(n, plan.height_in_blocks, plan.height_pxl, plan.v_samp);
}

void log_plan(const qztrans* t, const dct_ds& plan, const char* name) {
  qzlib_log_msg(kLogDebug, "%s destination=[%ld, %ld] M=%ld", name, plan.dst_width, plan.dst_height,
                static_cast<long>(plan.M));
  for (int c = 0; c < t->src->num_components; ++c) {
    // The format is printf-style and each %ld reads a long, so int fields are cast; a new field
    // needs the same care.
    qzlib_log_msg(
        kLogDebug,
        "%s comp=%ld isLT=%ld isQ=%ld target=[%ld, %ld] idct=[%ld, %ld] last=[%ld, %ld] "
        "[K_h,K_v]=[%ld, %ld] [M_h,M_v]=[%ld, %ld] [M_h_LPF,M_v_LPF]=[%ld, %ld] isLPF=%ld isNN=%ld "
        "isMultiStage=%ld [num_div_h,num_div_v]=[%ld, %ld] sf=[%ld, %ld]",
        name, static_cast<long>(c), static_cast<long>(plan.isLT[c]), static_cast<long>(plan.isQ[c]), plan.width_pxl[c],
        plan.height_pxl[c], plan.width_pxl_idct[c][0], plan.height_pxl_idct[c][0], plan.last_width(c),
        plan.last_height(c), static_cast<long>(plan.K_h[c]), static_cast<long>(plan.K_v[c]),
        static_cast<long>(plan.M_h[c]), static_cast<long>(plan.M_v[c]), static_cast<long>(plan.M_h_LPF[c]),
        static_cast<long>(plan.M_v_LPF[c]), static_cast<long>(plan.isLPF[c]), static_cast<long>(plan.isNN[c]),
        static_cast<long>(plan.isMultiStage[c]), static_cast<long>(plan.num_div_h[c]),
        static_cast<long>(plan.num_div_v[c]), static_cast<long>(plan.h_samp[c]), static_cast<long>(plan.v_samp[c]));
  }
  // The line indexes components 0 to 2, hence the test for exactly three.
  if (t->src->num_components == 3 && t->opts->op_cds) {
    qzlib_log_msg(kLogDebug, "%s: horizontal sf=%ld:%ld:%ld, vertical sf=%ld:%ld:%ld", name,
                  static_cast<long>(plan.h_samp[0]), static_cast<long>(plan.h_samp[1]),
                  static_cast<long>(plan.h_samp[2]), static_cast<long>(plan.v_samp[0]),
                  static_cast<long>(plan.v_samp[1]), static_cast<long>(plan.v_samp[2]));
  }
}

// Prints the factors from the source's frame header in the same layout as log_plan's last line, so
// the two can be compared directly.
void log_source_sampling(const qztrans* t, const char* name) {
  if (t->src->num_components != 3 || !t->opts->op_cds) return;
  const jpeg_component_info* c = t->src->comp_info;
  qzlib_log_msg(kLogDebug, "%s: horizontal sf=%ld:%ld:%ld, vertical sf=%ld:%ld:%ld", name,
                static_cast<long>(c[0].h_samp_factor), static_cast<long>(c[1].h_samp_factor),
                static_cast<long>(c[2].h_samp_factor), static_cast<long>(c[0].v_samp_factor),
                static_cast<long>(c[1].v_samp_factor), static_cast<long>(c[2].v_samp_factor));
}

}  // namespace qz::plan_rules
