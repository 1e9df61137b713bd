// Tables that the downscaler attaches to libjpeg's decompressor before it
// decodes source blocks through the core's inverse DCTs. Both live in the
// decompressor's image pool and go with it; allocation failures take
// libjpeg's error exit like any other.
#pragma once

#include "libqz/jpeg/libjpeg.h"

namespace qz {

// Gives component `component_index` a dequantising multiplier table: 64 ints
// equal to its quantisation table (natural order), stored in its dct_table.
// Returns the table, or null when the index is out of range or the component
// has no quantisation table yet.
const int* preprocess_quant_table(j_decompress_ptr cinfo, int component_index);

// Makes libjpeg's sample range-limit table and points
// cinfo->sample_range_limit into it.
void prepare_range_limit_table(j_decompress_ptr cinfo);

}  // namespace qz
