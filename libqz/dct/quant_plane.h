// Requantising one component whose coefficients are held dequantised: the
// transcoder uses it when the quality search skips a source that the
// downscaler already stored dequantised.
#pragma once

#include "libqz/dct_header.h"

namespace qz {

inline constexpr int kMaxQuantTables = 4;

// Divides each dequantised coefficient of `component` by the entry of its
// quantisation table (tables[quant_tbl_no], natural order), rounding halves
// away from zero, and stores the quotients in component.coefs.
//
// With merge_h (merge_v) set, each pair of horizontally (vertically)
// neighbouring blocks becomes one block: the mean of their quotients, rounded
// the same way; a block left without a partner at the right or bottom edge is
// taken alone. The component's size in blocks and in pixels is then halved
// (rounding up).
//
// Answers 0, or -1 with nothing changed when the component has no coefficient
// arrays, a negative size or a table number outside 0..table_count-1.
int do_quant_plane(const int (*tables)[64], int table_count, dctcomp& component, int merge_h, int merge_v);

}  // namespace qz
