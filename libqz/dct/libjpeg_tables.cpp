/*
 * Copies tables into libjpeg's image pool and points the decompressor's fields at the copies. The
 * pool is released when the image finishes or is aborted, so both calls must be repeated for each
 * image, on a decompressor already created.
 */
#include "libqz/dct/libjpeg_tables.h"

#include <algorithm>

#include "libqz/dct/sample_range.h"

namespace qz {

const int* preprocess_quant_table(j_decompress_ptr cinfo, int component_index) {
  if (!cinfo || component_index < 0 || component_index >= cinfo->num_components || !cinfo->comp_info) return nullptr;
  jpeg_component_info* component = &cinfo->comp_info[component_index];
  // The table latched for the scan, else the one the component names.
  const JQUANT_TBL* quant = component->quant_table;
  if (!quant && component->quant_tbl_no >= 0 && component->quant_tbl_no < NUM_QUANT_TBLS) {
    quant = cinfo->quant_tbl_ptrs[component->quant_tbl_no];
  }
  if (!quant) return nullptr;
  auto* multipliers = static_cast<int*>(
      (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, DCTSIZE2 * sizeof(int)));
  // The values are copied, so later changes to the quantisation table do not reach these
  // multipliers.
  for (int k = 0; k < DCTSIZE2; ++k) multipliers[k] = quant->quantval[k];
  component->dct_table = multipliers;
  return multipliers;
}

void prepare_range_limit_table(j_decompress_ptr cinfo) {
  auto* table = static_cast<JSAMPLE*>((*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                                                 kRangeLimitTableSize * sizeof(JSAMPLE)));
  std::copy(kRangeLimitTable.begin(), kRangeLimitTable.end(), table);
  // Pointing inside the copy lets an index as low as -kRangeLimitOrigin still read within it.
  cinfo->sample_range_limit = table + kRangeLimitOrigin;
}

}  // namespace qz
