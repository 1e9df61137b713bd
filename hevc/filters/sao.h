// Sample adaptive offset of one plane, one CTU at a time and in place. Each
// CTU row is walked left to right by one SaoLine; rows may run at once as a
// wavefront in which CTU (x, y) starts only after (x + 1, y - 1) is done, so
// that what a CTU reads below and to its right is still deblocked, while
// what lies above and to its left comes from copies taken before SAO
// changed it.
#pragma once

#include <cstdint>
#include <vector>

#include "hevc/entropy/ctu_records.h"
#include "hevc/filters/loop_filter_params.h"
#include "hevc/filters/picture_planes.h"

namespace wqkhevc {

// The parameters in force for one CTU and component, after merging, the
// slice's switches and the offset scale.
struct SaoCtuParams {
  static constexpr int8_t kOff = -1;
  int8_t kind = kOff;  // 0 .. 3: edge offset of that class; 4 + band position: band offset
  int16_t offset[4] = {};
};

// The CTU arrays of the picture, in CTB raster order.
struct SaoPictureRecords {
  const CtuSyntax* syntax;
  const CtuOwner* owners;
  SaoCtuParams (*params)[3];  // Y, Cb, Cr; written as the CTUs are filtered
};

// The left-column copies of one row walker, reused from CTU to CTU.
class SaoLine {
 public:
  SaoLine();

 private:
  friend class SaoPlane;
  std::vector<uint16_t> columns_[2];  // deblocked right column of the previous CTU, by column parity
  std::vector<uint16_t> scratch_;     // the block before filtering, for CUs SAO must not change
};

class SaoPlane {
 public:
  SaoPlane(const LoopFilterPicture& picture, const SliceTable& slices, int plane);

  // Derives CTU (x, y)'s parameters of this plane and filters it; the first
  // CTU of a row also keeps the row's deblocked bottom line for the row below.
  void filterCtu(const PicturePlanes& planes, const SaoPictureRecords& records, SaoLine& line, int x, int y);

 private:
  template <typename Sample>
  void filterAs(const PicturePlanes& planes, const SaoPictureRecords& records, SaoLine& line, int x, int y);
  SaoCtuParams derive(const SaoPictureRecords& records, int x, int y) const;
  bool neighbourAvailable(const SaoPictureRecords& records, int x, int y, int dx, int dy) const;

  const LoopFilterPicture& picture_;
  const SliceTable& slices_;
  int plane_;
  int width_, height_;       // of the plane
  int ctbWidth_, ctbHeight_;  // in samples of the plane
  int bitDepth_;
  // Per CTU row y: the deblocked line just above it (index x + 1 for column x).
  std::vector<std::vector<uint16_t>> above_;
};

// SAO of every plane of a picture, row after row on the calling thread.
void saoPicture(const LoopFilterPicture& picture, const SliceTable& slices, const PicturePlanes& planes,
                const SaoPictureRecords& records);

}  // namespace wqkhevc
