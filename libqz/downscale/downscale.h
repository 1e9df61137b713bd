// The decoder stage's resize and chroma-downsampling step: plans how each
// component shrinks, carries the plan out in the DCT domain where it can,
// and leaves the new coefficients in the intermediate DCT file.
#pragma once

#include "libqz/trans/qztrans.h"

namespace qz {

// 0, or -1 with the transcoder's error number set.
int qztrans_downscale_dct_dec(qztrans* t);

}  // namespace qz
