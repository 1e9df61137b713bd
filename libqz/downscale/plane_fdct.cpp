/*
 * Turns one resized component plane into coefficient blocks: each 8x8 block is fetched,
 * transformed, scaled down and, if the plan asks for it, divided by the source's quantisation
 * steps. Sizes and block counts come from the plan, so finish_plan must have run. The table is
 * looked up before the loop, so a missing one fails with nothing written.
 */
#include "libqz/downscale/plane_fdct.h"

#include <cmath>
#include <cstddef>

#include "libqz/dct/fdct.h"
#include "libqz/dct/plane_blocks.h"

namespace qz {
namespace {

constexpr int kErrPlan = 13;

// The table the encoder will write for this component: its slot's.
const JQUANT_TBL* source_table(const jpeg_decompress_struct* src, int c) {
  const jpeg_component_info& info = src->comp_info[c];
  // The range test must precede the indexing. An empty slot falls back to the component's own
  // table pointer, which may be null; the caller checks for that.
  if (info.quant_tbl_no >= 0 && info.quant_tbl_no < NUM_QUANT_TBLS && src->quant_tbl_ptrs[info.quant_tbl_no])
    return src->quant_tbl_ptrs[info.quant_tbl_no];
  return info.quant_table;
}

}  // namespace

int qztrans_fdct_color_component(qztrans* t, std::int16_t* blocks, const std::uint8_t* plane, int component,
                                 jpeg_decompress_struct* src, const dct_ds& plan) {
  // steps is filled only when this is true, so the loop may read it only then.
  const bool quantise = plan.isQ[component] && !t->opts->unquantised_output;
  double steps[64];
  if (quantise) {
    const JQUANT_TBL* table = source_table(src, component);
    if (!table) {
      qztrans_set_error(t, kErrPlan);
      return -1;
    }
    // A zero step in a damaged table would divide by zero; 1 keeps the value.
    for (int k = 0; k < 64; ++k) steps[k] = table->quantval[k] ? table->quantval[k] : 1;
  }
  const int width = static_cast<int>(plan.width_pxl[component]);
  const int height = static_cast<int>(plan.height_pxl[component]);
  const long across = plan.width_in_blocks[component];
  const long down = plan.height_in_blocks[component];
  for (long i = 0; i < down; ++i) {
    for (long j = 0; j < across; ++j) {
      std::uint8_t scratch[64];
      std::ptrdiff_t stride = 0;
      const std::uint8_t* samples = plane_blocks::block_at(plane, width, height, static_cast<int>(j * 8),
                                                           static_cast<int>(i * 8), scratch, stride);
      int scaled[64];
      fdct_islow_8x8(samples, stride, scaled);
      // Blocks lie row by row: with 13 across, row 2 and column 3 is block 29, starting at
      // coefficient 1856.
      std::int16_t* out = blocks + (i * across + j) * 64;
      for (int k = 0; k < 64; ++k) {
        // Coefficients of 8-bit samples stay within +-8192 before
        // descaling, so they always fit int16.
        const int value = scaled[k] >> 3;
        if (!quantise) {
          out[k] = static_cast<std::int16_t>(value);
          continue;
        }
        // Rounding the magnitude and restoring the sign keeps halves symmetric: -24 over a step of
        // 16 gives 1.5, then 2, stored as -2.
        const int magnitude = static_cast<int>(std::fabs(value / steps[k]) + 0.5);
        out[k] = static_cast<std::int16_t>(value < 0 ? -magnitude : magnitude);
      }
    }
  }
  return 0;
}

}  // namespace qz
