/*
 * Turns the compact coding unit records of a CTU into luma positions and prediction block boxes. A
 * CU's position packs x into the upper 16 bits and y into the lower 16. Indices passed to
 * predictionUnitBox run from 0 to predictionUnitCount - 1, and both treat an intra CU as whole
 * unless it is NxN.
 */
#include "hevc/filters/ctu_layout.h"

namespace wqkhevc {

int cuX(const CuRecord& cu) { return static_cast<int>(cu.position >> 16); }
int cuY(const CuRecord& cu) { return static_cast<int>(cu.position & 0xFFFF); }

bool hasCodingUnitSize(const CuRecord& cu) { return cu.log2Size >= 3 && cu.log2Size <= 6; }

int predictionUnitCount(const CuRecord& cu) {
  if (cu.predMode == kPredIntra) return cu.partMode == kPartNxN ? 4 : 1;
  switch (cu.partMode) {
    case kPart2Nx2N:
      return 1;
    case kPartNxN:
      return 4;
    default:
      return 2;
  }
}

UnitBox predictionUnitBox(const CuRecord& cu, int index) {
  const int s = 1 << cu.log2Size;
  // The asymmetric modes split at a quarter: a 32x32 CU in kPart2NxnU gives 32x8 above 32x24.
  const int h = s / 2, q = s / 4;
  const int x = cuX(cu), y = cuY(cu);
  const bool second = index != 0;
  // Intra CUs split only into four.
  int shape = cu.partMode;
  if (cu.predMode == kPredIntra) shape = cu.partMode == kPartNxN ? kPartNxN : kPart2Nx2N;
  switch (shape) {
    case kPartNxN:
      return {x + (index & 1) * h, y + (index >> 1) * h, h, h};
    case kPart2NxN:
      return {x, y + (second ? h : 0), s, h};
    case kPartNx2N:
      return {x + (second ? h : 0), y, h, s};
    case kPart2NxnU:
      return second ? UnitBox{x, y + q, s, s - q} : UnitBox{x, y, s, q};
    case kPart2NxnD:
      return second ? UnitBox{x, y + s - q, s, q} : UnitBox{x, y, s, s - q};
    case kPartnLx2N:
      return second ? UnitBox{x + q, y, s - q, s} : UnitBox{x, y, q, s};
    case kPartnRx2N:
      return second ? UnitBox{x + s - q, y, q, s} : UnitBox{x, y, s - q, s};
    default:
      return {x, y, s, s};
  }
}

bool isPcm(const CtuSyntax& syntax, const CuRecord& cu, int firstPu) {
  // Both bounds are tested before the flag is read, so an index past the record list yields false.
  return cu.predMode == kPredIntra && firstPu < syntax.puCount && firstPu < kMaxPusPerCtu &&
         (syntax.pu[firstPu].flags & kPuPcm);
}

}  // namespace wqkhevc
