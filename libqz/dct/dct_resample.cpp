/*
 * Takes a plane apart into 8x8 blocks, transforms each forward, and writes it back through an
 * inverse transform that may be smaller or see fewer coefficients. Single and staged scaling share
 * scale_plane, which needs separate source and destination planes because smaller output rows
 * would overwrite source samples not yet read. The low-pass filter keeps every block in its place
 * and so works on one plane. Argument checks and allocation come before the first write, so a -1
 * leaves the samples as they were.
 */
#include "libqz/dct/dct_resample.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <vector>

#include "libqz/dct/fdct.h"
#include "libqz/dct/plane_blocks.h"
#include "libqz/dct/scaled_idct.h"

namespace qz {
namespace {

using plane_blocks::blocks_for;

// The descaled coefficients of the block at (x0, y0), as jreco_fdct_IJG
// gives them.
void forward_block(const std::uint8_t* plane, int width, int height, int x0, int y0, std::int16_t (&coefs)[64]) {
  std::uint8_t scratch[64];
  std::ptrdiff_t stride = 0;
  const std::uint8_t* samples = plane_blocks::block_at(plane, width, height, x0, y0, scratch, stride);
  int scaled[64];
  fdct_islow_8x8(samples, stride, scaled);
  for (int i = 0; i < 64; ++i) coefs[i] = static_cast<std::int16_t>(scaled[i] >> 3);
}

// The breaks also protect put_block, whose copy width would turn negative for a block starting
// past the destination edge. With src_w 20, dst_w 10 and M_h 4, three blocks land at columns 0, 4
// and 8, and the last writes only two columns.
void scale_plane(jreco_idct_fn transform, const std::uint8_t* src, std::uint8_t* dst, int src_w, int src_h, int dst_w,
                 int dst_h, int M_h, int M_v) {
  for (int by = 0; by < blocks_for(src_h); ++by) {
    if (by * M_v >= dst_h) break;
    for (int bx = 0; bx < blocks_for(src_w); ++bx) {
      if (bx * M_h >= dst_w) break;
      std::int16_t coefs[64];
      forward_block(src, src_w, src_h, bx * 8, by * 8, coefs);
      std::uint8_t samples[64];
      transform(kUnitMultipliers, coefs, samples, 8);
      plane_blocks::put_block(samples, M_h, M_v, dst, dst_w, dst_h, bx * M_h, by * M_v);
    }
  }
}

}  // namespace

int fdct_idct_scale(const std::uint8_t* src, std::uint8_t* dst, int src_w, int src_h, int dst_w, int dst_h, int M_h,
                    int M_v) {
  const jreco_idct_fn transform = jreco_idct_for(M_h, M_v);
  // A destination size of 0 is accepted: the loops break at once and the answer is 0.
  if (!transform || !src || !dst || src_w < 1 || src_h < 1 || dst_w < 0 || dst_h < 0) return -1;
  scale_plane(transform, src, dst, src_w, src_h, dst_w, dst_h, M_h, M_v);
  return 0;
}

int fdct_lpf_idct_component(std::uint8_t* plane, int width, int height, int truncate, int cols, int rows) {
  if (!plane || width < 1 || height < 1) return -1;
  for (int by = 0; by < blocks_for(height); ++by) {
    for (int bx = 0; bx < blocks_for(width); ++bx) {
      std::int16_t coefs[64];
      forward_block(plane, width, height, bx * 8, by * 8, coefs);
      if (truncate) LPF_dct(coefs, cols, rows);
      std::uint8_t samples[64];
      jreco_idct_8x8(kUnitMultipliers, coefs, samples, 8);
      // Blocks do not overlap, so writing back in place never changes a
      // sample that a later block reads.
      plane_blocks::put_block(samples, 8, 8, plane, width, height, bx * 8, by * 8);
    }
  }
  return 0;
}

int multi_stage_fdct_idct(std::uint8_t* plane, std::span<const int> stage_widths, std::span<const int> stage_heights) {
  if (!plane || stage_widths.empty() || stage_heights.empty()) return -1;
  auto halves_properly = [](std::span<const int> sizes) {
    if (sizes[0] < 1) return false;
    for (std::size_t s = 1; s < sizes.size(); ++s) {
      // Rounding up lets odd sizes through: after 101, 51 passes and 52 is refused. The 13 blocks
      // of 101 samples yield 52, enough to cover 51.
      if (sizes[s] < 1 || sizes[s] > (sizes[s - 1] + 1) / 2) return false;
    }
    return true;
  };
  if (!halves_properly(stage_widths) || !halves_properly(stage_heights)) return -1;

  const std::size_t stages = std::max(stage_widths.size(), stage_heights.size());
  if (stages == 1) return 0;
  std::vector<std::uint8_t> work;
  try {
    // The first size is enough for every stage, since no later stage is larger in either
    // direction.
    work.resize(static_cast<std::size_t>(stage_widths[0]) * static_cast<std::size_t>(stage_heights[0]));
  } catch (const std::bad_alloc&) {
    return -1;
  }

  std::uint8_t* src = plane;
  std::uint8_t* dst = work.data();
  int width = stage_widths[0];
  int height = stage_heights[0];
  for (std::size_t s = 1; s < stages; ++s) {
    // A direction whose list has run out keeps its size and gets 8 samples per block while the
    // other goes on halving.
    const bool across = s < stage_widths.size();
    const bool down = s < stage_heights.size();
    const int next_width = across ? stage_widths[s] : width;
    const int next_height = down ? stage_heights[s] : height;
    scale_plane(jreco_idct_for(across ? 4 : 8, down ? 4 : 8), src, dst, width, height, next_width, next_height,
                across ? 4 : 8, down ? 4 : 8);
    std::swap(src, dst);
    width = next_width;
    height = next_height;
  }
  // The buffers swap after each stage, so an odd number of halvings ends in the work buffer and
  // needs this copy, while an even number ends in the plane already.
  if (src != plane) std::copy(src, src + static_cast<std::size_t>(width) * height, plane);
  return 0;
}

}  // namespace qz
