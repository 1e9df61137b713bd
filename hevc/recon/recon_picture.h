// What CTU reconstruction writes into: the sample planes of the picture being
// decoded and a small map of per-block flags that later stages read. The
// picture's owner allocates both; reconstruction never allocates or frees
// picture memory.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "hevc/inter/motion_field.h"
#include "hevc/inter/pu_neighbours.h"

namespace wqkhevc {

// One byte per 8x8 luma block of the picture (the smallest coding unit).
enum : uint8_t {
  kCellIntra = 1 << 0,  // the block's CU is intra-coded
  // The loop filters leave the block alone: a PCM CU under
  // pcm_loop_filter_disabled_flag, or a CU coded with transquant bypass.
  kCellNoFilter = 1 << 1,
};

struct ReconPicture {
  // Y, Cb, Cr; one byte per sample at bit depth 8, one uint16_t above.
  // Cb and Cr are null in 4:0:0. Strides count samples.
  void* planes[3] = {};
  int32_t strides[3] = {};
  // (width + 7) / 8 by (height + 7) / 8 cells, row stride cellStride.
  uint8_t* cells = nullptr;
  int32_t cellStride = 0;
  // Pictures with P or B slices: the motion of every inter PU per 4x4 luma
  // block, which the PUs decoded after it take their spatial candidates
  // from; motionGridCells(width, height) entries, (width + 3) / 4 per row.
  // Nothing needs clearing: a block is read only once decoded in this
  // picture.
  NeighbourPu* motionGrid = nullptr;
  // The 16x16 motion field later pictures take temporal candidates from:
  // every picture of a sequence whose SPS enables temporal motion-vector
  // prediction has one (intra CUs mark their blocks as without motion);
  // records may be null otherwise.
  MotionField motion;
  // When the picture exports its residuals: 6144 int16 per CTU in CTB
  // raster order, exportColumns CTUs per row (see ctu_export.h for the
  // layout); null otherwise.
  int16_t* residualExport = nullptr;
  int32_t exportColumns = 0;
  // CTUs whose reconstruction failed (left partly written for concealment).
  // Reconstruction rows of one picture may run on several threads.
  std::atomic<uint32_t> failedCtus{0};

  static size_t motionGridCells(int width, int height) {
    return static_cast<size_t>((width + 3) / 4) * static_cast<size_t>((height + 3) / 4);
  }
  bool failed() const { return failedCtus.load(std::memory_order_relaxed) != 0; }
};

}  // namespace wqkhevc
