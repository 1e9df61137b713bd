/*
 * Turns the syntax records of a CTU into a strength and an average QP for each deblocking edge
 * segment. The records are first painted onto a grid of 4x4 luma units, so that an edge can be
 * judged by comparing the two units that touch it. For borders, the far side comes from the right
 * column kept from the previous CTU or from the row buffer shared with the row above. Every path
 * through compute() ends by handing this CTU's right and bottom units on, including those that
 * filter nothing.
 */
#include "hevc/filters/boundary_strength.h"

#include <algorithm>
#include <cstdlib>

#include "hevc/filters/ctu_layout.h"

namespace wqkhevc {
namespace {

// The cast restores the sign: a low half of 0xFFFC is -4.
int mvX(uint32_t word) { return static_cast<int16_t>(word & 0xFFFF); }
int mvY(uint32_t word) { return static_cast<int16_t>(word >> 16); }

// Vectors a quarter luma sample apart in either component by four or more.
bool farApart(uint32_t a, uint32_t b) { return std::abs(mvX(a) - mvX(b)) >= 4 || std::abs(mvY(a) - mvY(b)) >= 4; }

// The motion comparison of the prediction blocks on either side.
bool motionDiffers(const EdgeUnit& p, const EdgeUnit& q) {
  constexpr int32_t none = EdgeUnit::kNoReference;
  const int countP = (p.referencePoc[0] != none) + (p.referencePoc[1] != none);
  const int countQ = (q.referencePoc[0] != none) + (q.referencePoc[1] != none);
  // A different number of vectors counts as different motion, with no need to look at the vectors.
  if (countP != countQ) return true;
  if (countP == 1) {
    // With one vector on each side the list does not matter: list 0 on one side matches list 1 on
    // the other if both refer to the same picture.
    const int lp = p.referencePoc[0] != none ? 0 : 1;
    const int lq = q.referencePoc[0] != none ? 0 : 1;
    return p.referencePoc[lp] != q.referencePoc[lq] || farApart(p.mv[lp], q.mv[lq]);
  }
  if (countP != 2) return false;
  const int32_t p0 = p.referencePoc[0], p1 = p.referencePoc[1];
  const int32_t q0 = q.referencePoc[0], q1 = q.referencePoc[1];
  // The two pictures must agree as a pair, in either order.
  if (!((p0 == q0 && p1 == q1) || (p0 == q1 && p1 == q0))) return true;
  const bool straight = farApart(p.mv[0], q.mv[0]) || farApart(p.mv[1], q.mv[1]);
  const bool crossed = farApart(p.mv[0], q.mv[1]) || farApart(p.mv[1], q.mv[0]);
  // Two distinct pictures fix which vectors belong together, so only that pairing is compared.
  if (p0 != p1) return p0 == q0 ? straight : crossed;
  // Both vectors of each side refer to one picture: either pairing may match.
  return straight && crossed;
}

}  // namespace

// List 1 is ruled out for non-B slices before the record is consulted, so whatever it holds for
// that list is ignored.
bool usesList(const PuRecord& pu, int list, int sliceType) {
  if (list == 1 && sliceType != TZ7_SLICE_B) return false;
  if (pu.flags & kPuMerge) return pu.refIdx[list] != 0xFF;
  return pu.interPredIdc == kPredBi || pu.interPredIdc == list;
}

// The row stride is the CTB side in 4x4 units, and at() must be given the same count. Fresh units
// have tu -1, which the edge loops skip.
void StrengthRowBuffer::resize(const LoopFilterPicture& picture) {
  units_.assign(static_cast<size_t>(picture.ctbColumns) * (picture.ctbSize() / 4), EdgeUnit{});
}

BoundaryStrength::BoundaryStrength(const LoopFilterPicture& picture, const SliceTable& slices,
                                   StrengthRowBuffer& rows)
    : picture_(picture), slices_(slices), rows_(rows), units_(std::min(picture.ctbSize() / 4, kMaxUnits)) {}

// Rebuilds the grid from the records. Units that no record covers keep tu -1 and so take no part
// in filtering.
void BoundaryStrength::fillUnits(const StrengthInputs& in, const LoopFilterSlice& slice, int x, int y) {
  for (auto& row : grid_) std::fill(std::begin(row), std::end(row), EdgeUnit{});
  const CtuSyntax& syntax = *in.syntax;
  // Units outside the picture never take part, whatever the records say.
  const int visibleX = std::min(units_, (picture_.width - x * picture_.ctbSize()) / 4);
  // In a picture 1080 high with 64-sample CTBs, row 16 has 56 samples left, so 14 of its 16 unit
  // rows are visible.
  const int visibleY = std::min(units_, (picture_.height - y * picture_.ctbSize()) / 4);
  const auto cover = [&](const UnitBox& box, auto&& set) {
    const int x1 = std::min((box.x + box.width) / 4, visibleX), y1 = std::min((box.y + box.height) / 4, visibleY);
    for (int uy = box.y / 4; uy < y1; ++uy) {
      for (int ux = box.x / 4; ux < x1; ++ux) set(grid_[uy][ux]);
    }
  };
  int pu = 0, tu = 0;
  const int cuCount = std::min<int>(syntax.cuCount, kMaxCusPerCtu);
  for (int c = 0; c < cuCount; ++c) {
    const CuRecord& cu = syntax.cu[c];
    // Stops at the first record without a valid size; the units of it and of later ones stay
    // unset.
    if (!hasCodingUnitSize(cu)) break;
    const bool intra = cu.predMode == kPredIntra;
    const bool pcm = isPcm(syntax, cu, pu);
    const bool keep = ((cu.flags & kCuTransquantBypass) && picture_.transquantBypassEnabled) ||
                      (pcm && picture_.pcmLoopFilterDisabled);
    const UnitBox whole{cuX(cu), cuY(cu), 1 << cu.log2Size, 1 << cu.log2Size};
    cover(whole, [&](EdgeUnit& u) {
      u.intra = intra;
      u.keep = keep;
      u.qpY = cu.qpY;
    });
    const int pus = predictionUnitCount(cu);
    // pu runs on through the whole CTU, because the motion array is indexed in the same order as
    // the PU records.
    for (int k = 0; k < pus && pu < std::min<int>(syntax.puCount, kMaxPusPerCtu); ++k, ++pu) {
      EdgeUnit facts;
      if (!intra) {
        const PuRecord& record = syntax.pu[pu];
        for (int list = 0; list < 2; ++list) {
          const int index = record.refIdx[list];
          // An index past the slice's reference count leaves the list marked as having no
          // reference, and nothing is read beyond the table.
          if (!usesList(record, list, slice.sliceType) || index >= slice.referenceCount[list]) continue;
          facts.referencePoc[list] = slice.referencePoc[list][index];
          facts.mv[list] = in.motion[pu].mv[list];
        }
      }
      cover(predictionUnitBox(cu, k), [&](EdgeUnit& u) {
        u.pu = static_cast<int16_t>(pu);
        u.referencePoc[0] = facts.referencePoc[0];
        u.referencePoc[1] = facts.referencePoc[1];
        u.mv[0] = facts.mv[0];
        u.mv[1] = facts.mv[1];
      });
    }
    if (pcm) {
      // One block without a transform record; ids past the record range.
      cover(whole, [&](EdgeUnit& u) { u.tu = static_cast<int16_t>(kMaxTusPerCtu + c); });
      continue;
    }
    tu = placeTransformUnits(syntax, cu, tu, [&](int index, const UnitBox& box) {
      const TuRecord& record = syntax.tu[index];
      // Tests the bit at the unit's own depth, since lower bits belong to its ancestors. At depth
      // 1, a value of 1 means that luma is coded in a sibling but not here.
      const bool coded = (record.cbfLuma >> record.trafoDepth) & 1;
      cover(box, [&](EdgeUnit& u) {
        u.tu = static_cast<int16_t>(index);
        u.codedLuma = coded;
      });
    });
  }
}

// A CTU border is filtered unless it is the picture's, or its neighbour lies
// in another slice while this CTU's slice keeps filtering inside, or in
// another tile while the picture keeps filtering inside tiles.
bool BoundaryStrength::borderOpen(const StrengthInputs& in, int ownIndex, int neighbourIndex,
                                  const LoopFilterSlice& slice) const {
  const CtuOwner& own = in.owners[ownIndex];
  const CtuOwner& neighbour = in.owners[neighbourIndex];
  const LoopFilterSlice* other = slices_.find(neighbour.sliceId);
  // A neighbour without a known slice closes the border. Slices are compared by address, so
  // entries with different ids but the same address count as one slice.
  if (other == nullptr) return false;
  if (other->sliceAddress != slice.sliceAddress && !slice.acrossSlices) return false;
  return neighbour.tileId == own.tileId || picture_.acrossTiles;
}

// The tests run from strongest to weakest. Coded luma counts only on transform edges; on a pure
// prediction edge motion alone decides between 0 and 1.
int BoundaryStrength::strength(const EdgeUnit& p, const EdgeUnit& q, bool transformEdge) const {
  if (p.intra || q.intra) return 2;
  if (transformEdge && (p.codedLuma || q.codedLuma)) return 1;
  return motionDiffers(p, q) ? 1 : 0;
}

// Entries 0 to 127 are vertical edges and 128 to 255 horizontal ones. A strength of 0 writes
// nothing and relies on compute() having cleared the record.
void BoundaryStrength::store(const EdgeUnit& p, const EdgeUnit& q, bool transformEdge, DeblockRecord& record,
                             int entry) const {
  const int bS = strength(p, q, transformEdge);
  if (bS == 0) return;
  uint8_t& byte = entry < 128 ? record.vertical[entry] : record.horizontal[entry - 128];
  byte = static_cast<uint8_t>(bS | (p.keep ? kDeblockKeepP : 0) | (q.keep ? kDeblockKeepQ : 0));
  // Rounded average of both sides: 30 and 33 give 32.
  record.qp[entry] = static_cast<int8_t>((p.qpY + q.qpY + 1) >> 1);
}

// Overwrites the row-buffer slot that held the bottom units of the CTU above, so it must run after
// the top border has been judged.
void BoundaryStrength::passOn(int x) {
  EdgeUnit* below = rows_.at(x, units_);
  for (int i = 0; i < units_; ++i) {
    left_[i] = grid_[i][units_ - 1];
    below[i] = grid_[units_ - 1][i];
  }
}

void BoundaryStrength::compute(const StrengthInputs& in, int x, int y, DeblockRecord& record) {
  record = DeblockRecord{};
  const int index = y * picture_.ctbColumns + x;
  const LoopFilterSlice* slice = slices_.find(in.owners[index].sliceId);
  if (slice == nullptr) {
    // With no slice for this CTU the grid is cleared before it is passed on, so the neighbours
    // find tu -1 and skip the shared borders.
    record.notDeblocked = 1;
    for (auto& row : grid_) std::fill(std::begin(row), std::end(row), EdgeUnit{});
    passOn(x);
    return;
  }
  // The bias lets a signed offset be stored in an unsigned byte.
  record.tcOffset = static_cast<uint8_t>(slice->tcOffset + kDeblockOffsetBias);
  record.betaOffset = static_cast<uint8_t>(slice->betaOffset + kDeblockOffsetBias);
  // A CTU whose slice does not deblock still leaves its units: the CTUs to
  // its right and below filter their borders with it.
  fillUnits(in, *slice, x, y);
  if (slice->deblockingDisabled) {
    record.notDeblocked = 1;
    passOn(x);
    return;
  }
  // Edges lie on an 8-sample grid, every second unit: a 64-sample CTB has 16 units and 8 edges
  // each way.
  const int grid = units_ / 2;
  // At x = 0 left_ still holds units from whatever CTU came before, so the border must stay closed
  // there.
  const bool leftOpen = x > 0 && borderOpen(in, index, index - 1, *slice);
  const bool topOpen = y > 0 && borderOpen(in, index, index - picture_.ctbColumns, *slice);
  const EdgeUnit* above = rows_.at(x, units_);
  for (int r = 0; r < units_; ++r) {
    for (int c = 0; c < grid; ++c) {
      const EdgeUnit& q = grid_[r][2 * c];
      if (q.tu < 0 || (c == 0 && !leftOpen)) continue;
      const EdgeUnit& p = c == 0 ? left_[r] : grid_[r][2 * c - 1];
      // Inside the CTU an edge exists only where the transform or prediction unit changes. At the
      // border the ids come from different CTUs and could match by chance, so they are not
      // compared and it counts as a transform edge.
      if (p.tu < 0 || (c > 0 && p.tu == q.tu && p.pu == q.pu)) continue;
      store(p, q, c == 0 || p.tu != q.tu, record, r * grid + c);
    }
  }
  for (int r = 0; r < grid; ++r) {
    for (int c = 0; c < units_; ++c) {
      const EdgeUnit& q = grid_[2 * r][c];
      if (q.tu < 0 || (r == 0 && !topOpen)) continue;
      const EdgeUnit& p = r == 0 ? above[c] : grid_[2 * r - 1][c];
      if (p.tu < 0 || (r > 0 && p.tu == q.tu && p.pu == q.pu)) continue;
      // With 16 units the last entry is 128 + 7 * 16 + 15 = 255.
      store(p, q, r == 0 || p.tu != q.tu, record, 128 + r * units_ + c);
    }
  }
  passOn(x);
}

}  // namespace wqkhevc
