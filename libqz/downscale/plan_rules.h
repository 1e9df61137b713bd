// Rules that several plan makers share: the destination of a request, the
// chroma targets, the sampling factors, the quantisation choice, the
// low-pass choice, and the plan's log lines.
#pragma once

#include "libqz/downscale/plan.h"

namespace qz::plan_rules {

// The core log's level 16, used for the resize refusals users should see.
inline constexpr int kLogLevel16 = 0x10000;

inline long blocks_for(long pixels) { return (pixels + 7) / 8; }

// A component's size in the source, in pixels and in blocks.
long source_width(const qztrans* t, int c);
long source_height(const qztrans* t, int c);
long source_width_in_blocks(const qztrans* t, int c);
long source_height_in_blocks(const qztrans* t, int c);

// Fills the block ratios, and the components' defaults that every plan
// starts from: K 1, M 8, one stage, quantised.
void start_plan(const qztrans* t, dct_ds& plan, PlanMethod method);

// The destination, targets, K factors, isLT and isQ of a resize request.
// Answers 0, or -1 with error 10 (above the source) or 11 (a side of 0).
// Clears the no-transcode flag once the destination is valid; the
// quantisation choice still sees the flag as the plan found it, so a
// too-small source that only a resize lets through keeps quantised blocks.
int start_resize_plan(qztrans* t, dct_ds& plan, const qzopts_resize& request, PlanMethod method);

// K_h, K_v of every chroma component.
void choose_chroma_downsampling(const qztrans* t, dct_ds& plan);

// The plus-1 rule: a chroma side that lost a pixel to rounding, or that
// would be less than half the luma side, gets one back.
long round_chroma_side(long side, long luma_side);

// isLPF of component c, when its target is smaller than the plane the
// DCT-domain steps leave.
void setLPF(const qzopts& opts, dct_ds& plan, int c);
// The low-pass cut-offs from the target and that plane.
void set_lpf_cutoffs(dct_ds& plan, int c);

// Target and inverse-DCT sizes in blocks, and the new sampling factors.
void finish_plan(const qztrans* t, dct_ds& plan);

// The plan's fields per component, and for a three-component source with
// chroma downsampling asked, its sampling factors before and after.
void log_plan(const qztrans* t, const dct_ds& plan, const char* name);
void log_source_sampling(const qztrans* t, const char* name);

}  // namespace qz::plan_rules
