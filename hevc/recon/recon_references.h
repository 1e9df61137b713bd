// The reference pictures of a P or B slice as reconstruction sees them: per
// list entry the reference picture's planes, its POC and marking, and its
// motion field for temporal candidates. The slice handling fills one from
// the slice's reference lists; every active entry must refer to a picture
// of the current picture's size, format and sample size (reconstruction
// checks the planes and strides it can, not the heights).
#pragma once

#include <cstdint>

#include "hevc/inter/motion_field.h"

namespace wqkhevc {

struct ReconReference {
  const void* planes[3] = {};  // Y, Cb, Cr; Cb and Cr null in 4:0:0
  int32_t strides[3] = {};     // in samples; Cr shares the Cb stride
  int32_t poc = 0;
  bool longTerm = false;
  // The picture's own motion field; read when this entry is the slice's
  // collocated picture.
  MotionField motion;
};

struct ReconReferences {
  static constexpr int kMaxEntries = 16;

  int32_t currentPoc = 0;
  int count[2] = {0, 0};  // num_ref_idx_lX_active_minus1 + 1; list 1 empty in P slices
  ReconReference list[2][kMaxEntries];
};

}  // namespace wqkhevc
