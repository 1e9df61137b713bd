// The checks a slice makes on the parameter sets it activates and on its
// own header. Each returns 0, a positive warning (the slice is decoded all
// the same) or a negative code that refuses the slice.
#pragma once

#include <cstdint>

#include "hevc_dec.h"

namespace wqkhevc {

hevc_error_t validateVps(const tz7_Vps& vps);
// `sets`: the SPS's num_short_term_rps short-term sets.
hevc_error_t validateSps(const tz7_Sps& sps, const StRefPicSet* sets);
hevc_error_t validatePps(const tz7_Pps& pps, const tz7_Sps& sps);

// MaxDpbSize (H.265 A.4.2) for a level and a picture of that many luma
// samples: 6, 8, 9, 12 or 16.
int maxDpbSize(int levelIdc, uint64_t pictureSamples);

// The slice's own checks against its validated sets. A slice that uses one
// of the SPS's short-term sets gets a copy of it in its header.
hevc_error_t checkSliceHeader(SliceHeader& header, uint8_t nalType, const tz7_Sps& sps, const StRefPicSet* spsSets,
                              const tz7_Pps& pps);

}  // namespace wqkhevc
