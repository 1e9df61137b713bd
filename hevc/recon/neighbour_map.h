// Which neighbouring samples of a block a CTU reconstructor may use (the
// z-scan availability of H.265 6.4.1): inside the picture, in the current
// slice and tile, and decoded before the block. Decided from positions
// alone, so CTUs may be reconstructed in any order the bitstream allows
// (tiles side by side, wavefront rows behind each other) without shared
// state: a CTB of the same tile that precedes the current one belongs to the
// current slice exactly when its tile-scan address is not below the slice's.
#pragma once

#include <cstdint>
#include <vector>

#include "hevc_syntax.h"

namespace wqkhevc {

class NeighbourMap {
 public:
  // Per slice: the tile scan of the picture and the slice's first CTB
  // (SliceAddrRs). Throws std::bad_alloc.
  void setGeometry(const tz7_Sps& sps, const tz7_Pps& pps);
  void setSliceStart(uint32_t sliceAddressRs);
  // Per CTU, in CTBs: which of the four CTBs before it may be used.
  void startCtu(int ctbX, int ctbY);

  // Whether the luma sample (xN, yN) may serve a block whose top-left luma
  // sample (xCurr, yCurr) lies in the current CTU. Picture coordinates.
  bool available(int xCurr, int yCurr, int xN, int yN) const;

  int log2Ctb() const { return log2Ctb_; }

 private:
  bool ctbUsable(int ctbX, int ctbY) const;

  int width_ = 0;
  int height_ = 0;
  int log2Ctb_ = 4;
  int widthInCtbs_ = 0;
  int heightInCtbs_ = 0;
  std::vector<uint32_t> tileScan_;  // raster address to tile-scan address
  std::vector<uint16_t> tileOf_;    // raster address to tile index
  uint32_t sliceStartTs_ = 0;
  int ctbX_ = 0;
  int ctbY_ = 0;
  // [dy + 1][dx + 1] for dy -1..0, dx -1..1; the current CTB itself too.
  bool usable_[2][3] = {};
};

}  // namespace wqkhevc
