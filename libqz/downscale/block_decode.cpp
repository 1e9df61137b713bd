/*
 * Decodes one component's coefficient blocks, fetched row by row from libjpeg's virtual array,
 * into a tightly packed 8-bit plane whose stride is its width. Each block is optionally filtered
 * in a private copy, then transformed straight into the plane, or through a scratch block when it
 * crosses the right or bottom edge. A last step extends the decoded samples over the area that the
 * blocks did not reach.
 */
#include "libqz/downscale/block_decode.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "libqz/dct/fdct.h"

namespace qz {
namespace {

// Repeats the last decoded column to the right and the last decoded row
// downwards, so the plane has no undefined samples.
void fill_edges(std::uint8_t* plane, long width, long height, long written_w, long written_h) {
  // With nothing decoded there is no sample to repeat, and the index written_w - 1 would fall
  // before the row.
  if (written_w < 1 || written_h < 1) return;
  for (long y = 0; y < written_h && written_w < width; ++y) {
    std::uint8_t* row = plane + y * width;
    std::memset(row + written_w, row[written_w - 1], static_cast<std::size_t>(width - written_w));
  }
  // Runs after the columns are filled, so the copied row is complete and the bottom right corner
  // gets values too.
  const std::uint8_t* last = plane + (written_h - 1) * width;
  for (long y = written_h; y < height; ++y) std::memcpy(plane + y * width, last, static_cast<std::size_t>(width));
}

}  // namespace

void idct_color_component(qztrans* t, const dct_ds& plan, int c, jreco_idct_fn transform, const int* multipliers,
                          std::uint8_t* plane) {
  jpeg_decompress_struct* src = t->src;
  const jpeg_component_info& info = src->comp_info[c];
  const long width = plan.width_pxl_idct[c][0];
  const long height = plan.height_pxl_idct[c][0];
  const long m_h = plan.M_h[c];
  const long m_v = plan.M_v[c];
  const long rows = static_cast<long>(info.height_in_blocks);
  const long cols = static_cast<long>(info.width_in_blocks);
  // Multi-stage plans are filtered later, on the whole plane, by downscale_component; filtering
  // here as well would apply the low-pass twice.
  const bool lpf_per_block = plan.isLPF[c] && !plan.isMultiStage[c];

  for (long row = 0; row < rows && row * m_v < height; ++row) {
    JBLOCKARRAY buffer = (*src->mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(src), t->coef_arrays[c],
                                                         static_cast<JDIMENSION>(row), 1, FALSE);
    const long y0 = row * m_v;
    for (long col = 0; col < cols && col * m_h < width; ++col) {
      const long x0 = col * m_h;
      const std::int16_t* coefs = buffer[0][col];
      std::int16_t filtered[64];
      if (lpf_per_block) {
        // The filter works in place, and the row was requested from libjpeg as not writable, so it
        // gets a copy.
        std::memcpy(filtered, coefs, sizeof filtered);
        LPF_dct(filtered, plan.M_h_LPF[c], plan.M_v_LPF[c]);
        coefs = filtered;
      }
      if (x0 + m_h <= width && y0 + m_v <= height) {
        transform(multipliers, coefs, plane + y0 * width + x0, width);
        continue;
      }
      // A block over the plane's edge: decode aside, keep what fits.
      std::uint8_t samples[64];
      transform(multipliers, coefs, samples, 8);
      // For a plane 10 wide and M_h 4, the block at x0 = 8 keeps 2 of its 4 columns.
      const long keep_w = std::min(m_h, width - x0);
      const long keep_h = std::min(m_v, height - y0);
      for (long y = 0; y < keep_h; ++y)
        std::memcpy(plane + (y0 + y) * width + x0, samples + y * 8, static_cast<std::size_t>(keep_w));
    }
  }
  fill_edges(plane, width, height, std::min(cols * m_h, width), std::min(rows * m_v, height));
}

}  // namespace qz
