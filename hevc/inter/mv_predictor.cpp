/*
 * Builds the motion vector candidates of a prediction unit from its spatial neighbours and from
 * the motion field of a collocated picture, and records final motion for later pictures.
 * setReferences must run before the PUs of a slice; preparePu then loads the neighbours and
 * collocated results of one PU, and buildMergeList or buildAmvpList turns that shared state into a
 * candidate list. storePuMotion and storeIntraMotion write the records that a later picture reads
 * back through ColMotionView. Vectors that span different picture distances are brought to the
 * target's distance by scaleMv.
 */
#include "hevc/inter/mv_predictor.h"

#include <algorithm>
#include <cstdlib>

namespace wqkhevc {
namespace {

// Keeps distances in the int8 range that motion records store, so a distance computed now compares
// equal to a stored one: 200 becomes 127 in both.
int clipDistance(int d) { return std::clamp(d, -128, 127); }

// The pairs of original merge candidates that form the combined
// bi-predictive ones, in order: list 0 motion of the first, list 1 of the
// second.
constexpr int kCombinedL0[12] = {0, 1, 0, 2, 1, 2, 0, 3, 1, 3, 2, 3};
// Both tables are read at the same index. The first n * (n - 1) pairs use just candidates below n:
// with two originals the pairs are (0,1) and (1,0), with three the first six entries.
constexpr int kCombinedL1[12] = {1, 0, 2, 0, 2, 1, 3, 0, 3, 1, 3, 2};

// Every 16x16 block whose top-left sample lies in the rectangle.
template <typename Visit>
void forEachBlockStart(int x, int y, int w, int h, Visit visit) {
  // The start rounds up and the end is inclusive. A 16-wide block at x = 8 visits column 1 alone
  // (23 >> 4 to 23 >> 4); an 8-wide one at x = 8 visits none (1 to 0), as no block starts inside
  // it.
  for (int row = (y + 15) >> 4; row <= (y + h - 1) >> 4; ++row)
    for (int column = (x + 15) >> 4; column <= (x + w - 1) >> 4; ++column) visit(column, row);
}

}  // namespace

// Multiplies a vector by tb / td in fixed point, where a factor of 256 means 1. With tb = 2 and td
// = 4, tx is 4096 and the factor 128, so a component of -6 gives -768 and then -3.
uint32_t scaleMv(int tb, int td, uint32_t mv) {
  tb = clipDistance(tb);
  td = clipDistance(td);
  // Avoids a division by zero when the vector's own distance is 0.
  if (td == 0) td = 1;
  const int tx = (16384 + std::abs(td) / 2) / td;
  // The clamp limits scaling to about 16 times either way, which also keeps factor * c within 32
  // bits.
  const int factor = std::clamp((tb * tx + 32) >> 6, -4096, 4095);
  // Works on the magnitude so that both signs round alike; adding 127 rather than 128 sends exact
  // halves toward zero, as 384 gives 1.
  auto scale = [factor](int c) {
    const int product = factor * c;
    const int magnitude = (std::abs(product) + 127) >> 8;
    return std::clamp(product < 0 ? -magnitude : magnitude, -32768, 32767);
  };
  return packMv(scale(mvX(mv)), scale(mvY(mv)));
}

// Tries the block just past the bottom-right corner, then the one at the centre. The result stays
// in its default state when neither fits.
ColMotionView::Result ColMotionView::temporalCandidate(int x, int y, int w, int h, int preferredList,
                                                       bool targetLongTerm) const {
  Result found;
  if (!collocated_) return found;
  // The second list is consulted only if the preferred one is unused. A preferred entry of the
  // wrong long-term kind refuses the whole block, even if the other list would match.
  auto take = [&](int px, int py) {
    const MotionRecord record = collocated_->motionAt(px >> 4, py >> 4);
    const MotionListEntry* e = &record.list[preferredList & 1];
    if (!e->used()) e = &record.list[1 - (preferredList & 1)];
    if (!e->used() || e->longTerm() != targetLongTerm) return false;
    found = {e->mv, e->pocDistance, e->flags};
    return true;
  };
  const int brX = x + w, brY = y + h;
  // The corner must lie in the PU's own CTB row and inside the picture. With 64-sample CTBs, y =
  // 48 and h = 16 give brY = 64, the next row, so the corner is skipped. Crossing into the next
  // CTB to the right is allowed.
  const bool bottomRight = (brY >> ctbLog2Size_) == (y >> ctbLog2Size_) && brX < width_ && brY < height_;
  if (bottomRight && take(brX, brY)) return found;
  const int cX = x + w / 2, cY = y + h / 2;
  // The same block again would be refused again.
  if (bottomRight && (cX >> 4) == (brX >> 4) && (cY >> 4) == (brY >> 4)) return found;
  take(cX, cY);
  return found;
}

void MvPredictor::reset() {
  const ColMotionView::Result none;
  log2ParMrgLevel_ = 2;
  x_ = y_ = width_ = height_ = absX_ = absY_ = 0;
  temporalEnabled_ = bSlice_ = noBackwardPred_ = false;
  collocatedList_ = 1;
  currentPoc_ = zeroRefCount_ = 0;
  refs_ = ReferenceTable{};
  excludeA1_ = excludeB1_ = false;
  for (auto& list : neighbours_)
    for (NeighbourEntry& e : list) e = NeighbourEntry{};
  colResult_[0] = colResult_[1] = none;
  mergeCount_ = 0;
  for (MergeCandidate& c : merge_) c = MergeCandidate{};
  for (auto& list : amvp_) list[0] = list[1] = Candidate{};
  col_.reset();
}

void MvPredictor::setReferences(const MotionField* collocated, bool bSlice, int currentPoc,
                                const ReferenceTable& references, int log2ParMrgLevel) {
  // Merge regions run from 4x4 to 64x64 samples; inMergeRegion relies on the upper bound.
  log2ParMrgLevel_ = std::clamp(log2ParMrgLevel, 2, 6);
  temporalEnabled_ = collocated != nullptr;
  bSlice_ = bSlice;
  refs_ = references;
  // These counts bound every later lookup in the poc and longTerm tables. Zeroing list 1 outside B
  // slices makes those lookups refuse it.
  for (int list = 0; list < 2; ++list) refs_.count[list] = std::clamp(refs_.count[list], 0, 16);
  if (!bSlice) refs_.count[1] = 0;
  // A bi-predicted collocated block offers list N = collocated_from_l0_flag.
  collocatedList_ = refs_.collocatedFromL0 ? 1 : 0;
  // A zero candidate of a B slice uses one index in both lists, so the shorter list sets the
  // limit: 3 and 2 references give 2.
  zeroRefCount_ = bSlice ? std::min(refs_.count[0], refs_.count[1]) : refs_.count[0];
  currentPoc_ = currentPoc;
  if (collocated) {
    // Ends up true when no reference follows the current picture in output order. It is refreshed
    // only with a collocated field, which is enough because preparePu reads it only when temporal
    // prediction is on.
    noBackwardPred_ = true;
    for (int list = 0; list < 2; ++list)
      for (int i = 0; i < refs_.count[list]; ++i) noBackwardPred_ &= refs_.poc[list][i] <= currentPoc;
    col_.setCollocated(collocated);
  }
}

// An index outside the list counts as short-term, so callers may pass -1 for an unused list.
bool MvPredictor::referenceIsLongTerm(int list, int refIdx) const {
  return refIdx >= 0 && refIdx < refs_.count[list] && refs_.longTerm[list][refIdx];
}

// An index outside the list yields the current picture's own count, hence a distance of 0.
int MvPredictor::referencePoc(int list, int refIdx) const {
  return refIdx >= 0 && refIdx < refs_.count[list] ? refs_.poc[list][refIdx] : currentPoc_;
}

void MvPredictor::preparePu(int partIdx, uint32_t position, uint32_t size, int cuSize,
                            const PuNeighbourSource& neighbours, uint32_t ctuOrigin, SliceType sliceType,
                            int refIdxL0, int refIdxL1) {
  x_ = highHalf(position);
  y_ = lowHalf(position);
  width_ = highHalf(size);
  height_ = lowHalf(size);
  // x_ and y_ stay relative to the CTU for neighbour lookup and merge regions; the collocated
  // field needs picture coordinates.
  absX_ = highHalf(ctuOrigin) + x_;
  absY_ = lowHalf(ctuOrigin) + y_;
  // The second PU of a vertical split never takes its left neighbour (the
  // first PU), that of a horizontal split never its upper one.
  excludeA1_ = partIdx == 1 && width_ < height_;
  // A square second part sets neither flag, so a four-way split keeps both neighbours.
  excludeB1_ = partIdx == 1 && width_ > height_;

  // Row order must follow the Neighbour values used as indices, and buildMergeList repeats the
  // same table. Coordinates may be -1 at the CTU's edge.
  const int positions[kNeighbours][2] = {{x_ - 1, y_ + height_},
                                         {x_ - 1, y_ + height_ - 1},
                                         {x_ - 1, y_ - 1},
                                         {x_ + width_ - 1, y_ - 1},
                                         {x_ + width_, y_ - 1}};
  const bool b = sliceType == kB;
  for (int n = 0; n < kNeighbours; ++n) {
    const NeighbourPu* pu = neighbours.puAt(positions[n][0], positions[n][1]);
    // Below-left and above-right blocks can come later in decoding order, so these two need an
    // availability test beyond the lookup.
    if (pu && n == kA0 && !neighbours.belowLeftAvailable(position, cuSize, height_)) pu = nullptr;
    if (pu && n == kB0 && !neighbours.aboveRightAvailable(position, cuSize, width_)) pu = nullptr;
    for (int list = 0; list < 2; ++list) {
      NeighbourEntry& e = neighbours_[list][n];
      // Clearing first drops the previous PU's entry when the neighbour is missing, intra or
      // barred from list 1.
      e = NeighbourEntry{};
      if (!pu || pu->intra || (list == 1 && !b)) continue;
      // Available means an inter neighbour, even if it doesn't use this list. Negative indices
      // become -1 so that sameMotion can compare them directly.
      e = {pu->mv[list], pu->refIdx[list] < 0 ? -1 : pu->refIdx[list], true};
    }
  }

  // Cleared before the early return, so a slice without temporal prediction can't see the last
  // PU's result.
  colResult_[0] = colResult_[1] = ColMotionView::Result{};
  if (!temporalEnabled_) return;
  // Without backward references each target list prefers the same list of the collocated block;
  // otherwise both prefer collocatedList_. The reference index matters here only for its long-term
  // kind.
  colResult_[0] = col_.temporalCandidate(absX_, absY_, width_, height_, noBackwardPred_ ? 0 : collocatedList_,
                                         referenceIsLongTerm(0, refIdxL0));
  if (b) {
    colResult_[1] = col_.temporalCandidate(absX_, absY_, width_, height_, noBackwardPred_ ? 1 : collocatedList_,
                                           referenceIsLongTerm(1, refIdxL1));
  }
}

MvPredictor::Candidate MvPredictor::temporal(int list, int refIdx) const {
  const ColMotionView::Result& r = colResult_[list];
  if (!temporalEnabled_ || (list == 1 && !bSlice_) || !(r.flags & MotionListEntry::kUsed)) return {};
  if (refIdx < 0 || refIdx >= refs_.count[list]) return {};
  const bool longTerm = referenceIsLongTerm(list, refIdx);
  // Checked again because the caller may ask for another index than preparePu was given.
  if (((r.flags & MotionListEntry::kLongTerm) != 0) != longTerm) return {};
  if (longTerm) return {r.mv, refIdx};
  const int tb = clipDistance(currentPoc_ - referencePoc(list, refIdx));
  // Equal distances must bypass scaling, since rounding can miss 256: for 120 and 120, tx is 137
  // and the factor 257, which would alter long vectors.
  return {tb == r.pocDistance ? r.mv : scaleMv(tb, r.pocDistance, r.mv), refIdx};
}

// The vector of an unused list is ignored.
bool MvPredictor::MergeCandidate::sameMotion(const MergeCandidate& o) const {
  for (int list = 0; list < 2; ++list) {
    if (this->list[list].refIdx != o.list[list].refIdx) return false;
    if (this->list[list].refIdx >= 0 && this->list[list].mv != o.list[list].mv) return false;
  }
  return true;
}

// Returns true once the requested entry is in place, and the builder must then stop. That, with
// mergeIdx at most 4, keeps the unchecked index in range; entries past mergeCount_ are left over
// from earlier PUs.
bool MvPredictor::append(const MergeCandidate& c, int mergeIdx) {
  merge_[mergeCount_] = c;
  return mergeCount_++ == mergeIdx;
}

bool MvPredictor::inMergeRegion(int xN, int yN) const {
  // Adding 64 keeps coordinates of -1 non-negative without moving region borders, as 64 is a
  // multiple of every region size. At level 3, x_ = 12 and xN = 11 both give 9 and share a region;
  // x_ = 8 and xN = 7 give 9 and 8.
  const int level = log2ParMrgLevel_;
  return ((xN + 64) >> level) == ((x_ + 64) >> level) && ((yN + 64) >> level) == ((y_ + 64) >> level);
}

// Copies without testing availability, so callers must check that separately.
MvPredictor::MergeCandidate MvPredictor::spatial(Neighbour n) const {
  MergeCandidate c;
  for (int list = 0; list < 2; ++list) c.list[list] = {neighbours_[list][n].mv, neighbours_[list][n].refIdx};
  return c;
}

// Appends candidates in a fixed order, spatial, temporal, combined, zero, and returns as soon as
// entry mergeIdx exists.
void MvPredictor::buildMergeList(int mergeIdx) {
  mergeIdx = std::clamp(mergeIdx, 0, 4);
  mergeCount_ = 0;
  const Candidate temporal0 = temporal(0, 0);
  const Candidate temporal1 = bSlice_ ? temporal(1, 0) : Candidate{};

  const int positions[kNeighbours][2] = {{x_ - 1, y_ + height_},
                                         {x_ - 1, y_ + height_ - 1},
                                         {x_ - 1, y_ - 1},
                                         {x_ + width_ - 1, y_ - 1},
                                         {x_ + width_, y_ - 1}};
  // List 0's flag speaks for both lists, since preparePu sets it for any inter neighbour.
  // Neighbours in the PU's own merge region are refused so that PUs of one region don't depend on
  // each other.
  auto available = [&](Neighbour n) {
    if (!neighbours_[0][n].available || inMergeRegion(positions[n][0], positions[n][1])) return false;
    return !(n == kA1 && excludeA1_) && !(n == kB1 && excludeB1_);
  };
  const MergeCandidate a1 = spatial(kA1), b1 = spatial(kB1), b0 = spatial(kB0), a0 = spatial(kA0),
                       b2 = spatial(kB2);
  // Kept apart from whether the candidate was appended: b0 is still compared with b1 when b1 was
  // dropped as a duplicate of a1.
  const bool hasA1 = available(kA1), hasB1 = available(kB1);
  if (hasA1 && append(a1, mergeIdx)) return;
  if (hasB1 && !(hasA1 && b1.sameMotion(a1)) && append(b1, mergeIdx)) return;
  if (available(kB0) && !(hasB1 && b0.sameMotion(b1)) && append(b0, mergeIdx)) return;
  if (available(kA0) && !(hasA1 && a0.sameMotion(a1)) && append(a0, mergeIdx)) return;
  // Used only when the first four positions left a gap, so spatial candidates never exceed four.
  if (available(kB2) && mergeCount_ != 4 && !(hasA1 && b2.sameMotion(a1)) && !(hasB1 && b2.sameMotion(b1)) &&
      append(b2, mergeIdx))
    return;

  if (temporalEnabled_ && (temporal0.refIdx >= 0 || temporal1.refIdx >= 0)) {
    MergeCandidate t;
    t.list[0] = temporal0;
    t.list[1] = temporal1;
    if (append(t, mergeIdx)) return;
  }

  if (bSlice_) {
    // Fixed before the loop so that combined candidates don't become sources of further ones. A
    // single original gives 0 pairs.
    const int original = mergeCount_;
    for (int comb = 0; comb < original * (original - 1) && comb < 12 && mergeCount_ < 5; ++comb) {
      const Candidate& l0 = merge_[kCombinedL0[comb]].list[0];
      const Candidate& l1 = merge_[kCombinedL1[comb]].list[1];
      if (l0.refIdx < 0 || l1.refIdx < 0) continue;
      // The same picture and vector in both lists would just repeat one prediction.
      if (referencePoc(0, l0.refIdx) == referencePoc(1, l1.refIdx) && l0.mv == l1.mv) continue;
      MergeCandidate c;
      c.list[0] = l0;
      c.list[1] = l1;
      if (append(c, mergeIdx)) return;
    }
  }

  // Reference indices count up and then stay at 0: a limit of 2 gives 0, 1, 0, 0. The return
  // inside always ends the loop, as mergeIdx is at most 4.
  for (int zeroIdx = 0; mergeCount_ < 6; ++zeroIdx) {
    const int refIdx = zeroIdx < zeroRefCount_ ? zeroIdx : 0;
    MergeCandidate c;
    c.list[0] = {0, refIdx};
    c.list[1] = {0, bSlice_ ? refIdx : -1};
    if (append(c, mergeIdx)) return;
  }
}

// The first neighbour in `order`, each tried via list X then via the other
// list, that refers to the target picture (unscaled) or to a picture of the
// target's kind (scaled: short-term vectors scaled by the POC distances).
bool MvPredictor::findAmong(const Neighbour* order, int count, int refIdx, int list, bool scaled,
                            Candidate& out) const {
  const int targetPoc = referencePoc(list, refIdx);
  const bool targetLongTerm = referenceIsLongTerm(list, refIdx);
  for (int i = 0; i < count; ++i) {
    for (int via : {list, 1 - list}) {
      const NeighbourEntry& e = neighbours_[via][order[i]];
      if (!e.available || e.refIdx < 0 || e.refIdx >= refs_.count[via]) continue;
      const int poc = refs_.poc[via][e.refIdx];
      const bool longTerm = refs_.longTerm[via][e.refIdx];
      if (!scaled) {
        // Pictures are matched by order count, so a neighbour may name the target through the
        // other list or another index; the output carries the target's index.
        if (poc != targetPoc) continue;
        out = {e.mv, refIdx};
        return true;
      }
      if (longTerm != targetLongTerm) continue;
      // Current 8, target 4 and neighbour reference 0 give distances 4 and 8, so the vector is
      // halved. Long-term vectors pass unscaled, as their distance says nothing about motion.
      const uint32_t mv = longTerm ? e.mv : scaleMv(currentPoc_ - targetPoc, currentPoc_ - poc, e.mv);
      out = {mv, refIdx};
      return true;
    }
  }
  return false;
}

void MvPredictor::buildAmvpList(int refIdx, int list) {
  list &= 1;
  const Candidate col = temporal(list, refIdx);
  constexpr Neighbour kLeft[] = {kA0, kA1};
  constexpr Neighbour kAbove[] = {kB0, kB1, kB2};
  // Tests that a left neighbour exists as inter, not that it gave a vector: one that yields
  // nothing still bars the scaled search above.
  const bool isScaled = neighbours_[0][kA0].available || neighbours_[0][kA1].available;
  Candidate found[3];
  int n = 0;
  // Both left positions are tried unscaled before either is tried scaled, so an exact match at kA1
  // beats a scaled one at kA0.
  if (findAmong(kLeft, 2, refIdx, list, false, found[n]) || findAmong(kLeft, 2, refIdx, list, true, found[n])) ++n;
  if (findAmong(kAbove, 3, refIdx, list, false, found[n])) ++n;
  // Without a usable left neighbour the above one takes its place and the
  // above neighbours are searched again with scaling.
  if (!isScaled && n < 2 && findAmong(kAbove, 3, refIdx, list, true, found[n])) ++n;
  // Comparing vectors is enough, as both carry the same reference index. A duplicate makes room
  // for the temporal candidate.
  if (n == 2 && found[0].mv == found[1].mv) n = 1;
  if (n < 2 && col.refIdx >= 0) found[n++] = col;
  // Unfilled places get a zero vector, with index -1 marking them as filler.
  for (int i = 0; i < 2; ++i) amvp_[list][i] = i < n ? found[i] : Candidate{0, -1};
}

void MvPredictor::storePuMotion(const MotionField& field, uint32_t ctuOrigin, uint32_t position, uint32_t size,
                                const PuMotion& motion) const {
  // Stays without motion if neither list is valid, and is stored even then, replacing what the
  // field held.
  MotionRecord record;
  for (int list = 0; list < 2; ++list) {
    const int refIdx = motion.refIdx[list];
    if (refIdx < 0 || refIdx >= refs_.count[list]) continue;
    MotionListEntry& e = record.list[list];
    e.mv = motion.mv[list];
    // Distances are saved instead of indices because this slice's lists are gone when a later
    // picture reads the record; clipping first keeps the int8 cast from wrapping.
    e.pocDistance = static_cast<int8_t>(clipDistance(currentPoc_ - refs_.poc[list][refIdx]));
    e.flags = MotionListEntry::kUsed | (refs_.longTerm[list][refIdx] ? MotionListEntry::kLongTerm : 0);
  }
  forEachBlockStart(highHalf(ctuOrigin) + highHalf(position), lowHalf(ctuOrigin) + lowHalf(position),
                    highHalf(size), lowHalf(size),
                    [&](int column, int row) { field.storeMotion(column, row, record); });
}

// Writes empty records so that a later picture finds no motion here rather than earlier contents
// of the field.
void MvPredictor::storeIntraMotion(const MotionField& field, uint32_t ctuOrigin, int cuX, int cuY, int cuSize) {
  forEachBlockStart(highHalf(ctuOrigin) + cuX, lowHalf(ctuOrigin) + cuY, cuSize, cuSize,
                    [&](int column, int row) { field.storeMotion(column, row, MotionRecord{}); });
}

}  // namespace wqkhevc
