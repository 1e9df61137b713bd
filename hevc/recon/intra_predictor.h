// Intra prediction of one transform block straight into the picture plane:
// availability of the five neighbouring regions, reference samples gathered
// (or substituted, or mid-grey), smoothed for luma where the mode asks, and
// the planar, DC or angular kernel of the table.
#pragma once

#include <cstdint>

#include "hevc/recon/neighbour_map.h"

namespace wqkhevc {

struct IntraBlock {
  int component;  // 0 Y, 1 Cb, 2 Cr
  int x;          // top-left sample in the component's plane
  int y;
  int log2Size;
  int mode;  // 0..34, already mapped for 4:2:2 chroma
};

class IntraPredictor {
 public:
  // Per slice segment.
  void startSlice(const tz7_Sps& sps, const tz7_Pps& pps);

  // `plane` and `stride` address the block's component plane at the
  // picture origin; `cells` is the picture's per-8x8 flag map, read under
  // constrained intra prediction.
  template <typename Sample>
  void predict(const IntraBlock& block, Sample* plane, int stride, const NeighbourMap& map, const uint8_t* cells,
               int cellStride);

 private:
  template <typename Sample>
  void gatherReferences(const IntraBlock& block, const Sample* plane, int stride, const NeighbourMap& map);
  template <typename Sample>
  void gatherConstrained(const IntraBlock& block, const Sample* plane, int stride, const NeighbourMap& map,
                         const uint8_t* cells, int cellStride);

  int width_[3] = {};  // plane sizes in samples
  int height_[3] = {};
  int shiftX_[3] = {};  // from component to luma coordinates
  int shiftY_[3] = {};
  int bitDepth_[3] = {8, 8, 8};
  bool constrained_ = false;
  bool strongSmoothing_ = false;
  bool smoothing_ = true;
  // Reference arrays: index -1 the corner, 0 .. 2N - 1 the samples; the
  // filter uses index -2 as scratch.
  static constexpr int kOrigin = 8;
  alignas(64) int16_t left_[2][kOrigin + 64] = {};
  alignas(64) int16_t top_[2][kOrigin + 64] = {};
};

}  // namespace wqkhevc
