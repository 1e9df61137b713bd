// The deblocking edge filters over a picture's planes, one CTU at a time,
// from the records the boundary strengths filled. A CTU's turn covers:
//   1. the vertical edges of the CTU above in its last 4 rows (its inner grid
//      lines, and the left border of the CTU above-right), left over from the
//      row above;
//   2. its own inner vertical grid lines above its last 4 rows (all of them
//      in the bottom CTU row);
//   3. the left border of the CTU to its right over the same rows;
//   4. its horizontal edges, top border first.
// Each segment is filtered when the CTU whose record holds it deblocks: a
// border belongs to the CTU right of or below it, so the border between a
// slice that does not deblock and one that does is filtered from the latter.
// Within a row the turns run left to right. Rows may run at once as long as
// the records of row y and y - 1 are complete before row y starts, since no
// two turns write the same samples.
#pragma once

#include "hevc/filters/boundary_strength.h"
#include "hevc/filters/deblocking_record.h"
#include "hevc/filters/loop_filter_params.h"
#include "hevc/filters/picture_planes.h"

namespace wqkhevc {

// beta and tC of an edge from its average luma QP and its slice's doubled
// offsets, scaled to the bit depth. The table index is clamped as the
// standard clamps Q, whatever the bit depth makes of qPL.
int deblockingBeta(int qpL, int betaOffset, int bitDepth);
int deblockingTc(int qpL, int bS, int tcOffset, int bitDepth);
// tC of a chroma edge: QpC from qPL and the PPS's chroma QP offset.
int deblockingChromaTc(int qpL, int chromaQpOffset, int tcOffset, int chromaFormat, int bitDepth);

class DeblockingFilter {
 public:
  explicit DeblockingFilter(const LoopFilterPicture& picture) : picture_(picture) {}

  // `records` holds every CTB's record in raster order.
  void filterCtu(const PicturePlanes& planes, const DeblockRecord* records, int x, int y) const;

 private:
  template <typename Sample>
  void filterCtuAs(const PicturePlanes& planes, const DeblockRecord* records, int x, int y) const;
  template <typename Sample>
  void verticalSegments(const PicturePlanes& planes, const DeblockRecord& record, int x, int y, int firstLine,
                        int lastLine, int firstGroup, int endGroup) const;
  template <typename Sample>
  void horizontalSegments(const PicturePlanes& planes, const DeblockRecord& record, int x, int y) const;
  template <typename Sample>
  void lumaSegment(const PicturePlanes& planes, const DeblockRecord& record, int entry, int lumaX, int lumaY,
                   bool vertical) const;
  template <typename Sample>
  void chromaSegment(const PicturePlanes& planes, const DeblockRecord& record, int entry, int lumaX, int lumaY,
                     bool vertical) const;

  const LoopFilterPicture& picture_;
};

// Boundary strengths and edge filters of a whole picture, row after row on
// the calling thread.
void deblockPicture(const LoopFilterPicture& picture, const SliceTable& slices, const PicturePlanes& planes,
                    const StrengthInputs* ctus, DeblockRecord* records);

}  // namespace wqkhevc
