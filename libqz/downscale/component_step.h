// Carrying out the plan for one component: a changed component is decoded,
// resized and transformed into new blocks; an unchanged one is copied.
// Both write the component's record and blocks into the DCT file.
#pragma once

#include "libqz/downscale/plan.h"
#include "libqz/trans/fio.h"

namespace qz {

// A component whose size changes. Keeps its final plane for the quality
// search when the transcoder stage will run. 0, or -1 with the error set
// (13 no inverse DCT for the plan's sizes, 30 target plane or its resize,
// 33 block buffer, 35 inverse-DCT plane, halvings or kept plane, 17 the
// file refused the blocks).
int downscale_component(qztrans* t, const dct_ds& plan, int c, fio* file);

// A component that keeps its size: its source blocks go into the file,
// dequantised when the plan stores dequantised blocks. 0, or -1 with the
// error set (33 no memory for the copy, 17 the file refused the blocks).
int copy_component(qztrans* t, const dct_ds& plan, int c, fio* file);

}  // namespace qz
