// The boundary strengths of one CTU's deblocking edges, from its syntax
// record, the motion its reconstruction derived, and the facts its left and
// upper neighbours left in the line buffers. A CTU row is walked left to
// right by one BoundaryStrength; the rows follow one another as a wavefront
// (row y reaches column x only after row y - 1 has finished it), since the
// shared row buffer carries each CTU's bottom edge to the row below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "hevc/entropy/ctu_records.h"
#include "hevc/filters/deblocking_record.h"
#include "hevc/filters/loop_filter_params.h"

namespace wqkhevc {

// The motion-vector block entry of one PU, in PU order: MvL0 and MvL1, each
// the horizontal component in the low and the vertical in the high 16 bits,
// in quarter luma samples.
struct PuMotionVectors {
  uint32_t mv[2];
};

// Which lists a PU uses: all of them come from the PU record. An AMVP PU
// says so in inter_pred_idc; for a merge PU the reconstruction writes the
// candidate's reference indices back, 0xFF for a list it does not use. A P
// slice has only list 0.
bool usesList(const PuRecord& pu, int list, int sliceType);

// What the strengths need of one 4x4 luma unit.
struct EdgeUnit {
  int16_t tu = -1;  // transform unit (index in the CTU); -1: no unit there
  int16_t pu = -1;
  int8_t qpY = 0;
  bool intra = false;
  bool codedLuma = false;  // its transform block has luma coefficients
  bool keep = false;       // PCM with loop filtering off, or transquant bypass
  int32_t referencePoc[2] = {kNoReference, kNoReference};
  uint32_t mv[2] = {};

  static constexpr int32_t kNoReference = INT32_MIN;
};

// One CTU's inputs, with the picture-wide owner records (for the slice and
// tile of the neighbours).
struct StrengthInputs {
  const CtuSyntax* syntax;
  const PuMotionVectors* motion;
  const CtuOwner* owners;  // every CTB of the picture, raster order
};

// The bottom units of every CTU of a row, for the row below.
class StrengthRowBuffer {
 public:
  void resize(const LoopFilterPicture& picture);
  EdgeUnit* at(int ctuColumn, int units) { return units_.data() + static_cast<size_t>(ctuColumn) * units; }

 private:
  std::vector<EdgeUnit> units_;
};

class BoundaryStrength {
 public:
  BoundaryStrength(const LoopFilterPicture& picture, const SliceTable& slices, StrengthRowBuffer& rows);

  // Fills the record of CTU (x, y). Call it for x = 0, 1, ... of one row.
  void compute(const StrengthInputs& in, int x, int y, DeblockRecord& record);

 private:
  static constexpr int kMaxUnits = 16;

  void fillUnits(const StrengthInputs& in, const LoopFilterSlice& slice, int x, int y);
  bool borderOpen(const StrengthInputs& in, int ownIndex, int neighbourIndex, const LoopFilterSlice& slice) const;
  int strength(const EdgeUnit& p, const EdgeUnit& q, bool transformEdge) const;
  void store(const EdgeUnit& p, const EdgeUnit& q, bool transformEdge, DeblockRecord& record, int entry) const;
  void passOn(int x);

  const LoopFilterPicture& picture_;
  const SliceTable& slices_;
  StrengthRowBuffer& rows_;
  int units_;  // CTB side in 4x4 units
  EdgeUnit grid_[kMaxUnits][kMaxUnits];
  EdgeUnit left_[kMaxUnits];  // the right column of the CTU to the left
};

}  // namespace wqkhevc
