// Where the coding, prediction and transform units of a CTU's syntax record
// lie: the record keeps sizes, part modes and depths in coding order, and
// the positions follow from them.
#pragma once

#include "hevc/entropy/ctu_records.h"

namespace wqkhevc {

struct UnitBox {
  int x, y, width, height;  // luma samples inside the CTU
};

int cuX(const CuRecord& cu);
int cuY(const CuRecord& cu);
// Coding units are 8x8 to 64x64 luma samples. The filters take a CTU's
// records unchecked: one of another size is no coding unit, and the CTU's
// list of units ends before it.
bool hasCodingUnitSize(const CuRecord& cu);
// The prediction blocks of a CU: an intra NxN CU has four, any other intra
// CU one, an inter CU those of its part mode.
int predictionUnitCount(const CuRecord& cu);
UnitBox predictionUnitBox(const CuRecord& cu, int index);
// A PCM CU has no transform unit record.
bool isPcm(const CtuSyntax& syntax, const CuRecord& cu, int firstPu);

// Places the transform units of `cu` from record `firstTu` on, calling
// visit(tuIndex, box) for each, and returns the index after the last. It
// stops at the end of the record list or at a depth the CU cannot have.
template <typename Visit>
int placeTransformUnits(const CtuSyntax& syntax, const CuRecord& cu, int firstTu, Visit&& visit) {
  int next = firstTu;
  const auto place = [&](auto&& self, int x, int y, int log2Size, int depth) -> void {
    if (next >= syntax.tuCount || next >= kMaxTusPerCtu || log2Size < 2) return;
    if (syntax.tu[next].trafoDepth <= depth) {
      visit(next, UnitBox{x, y, 1 << log2Size, 1 << log2Size});
      ++next;
      return;
    }
    const int half = 1 << (log2Size - 1);
    for (int k = 0; k < 4; ++k) self(self, x + (k & 1) * half, y + (k >> 1) * half, log2Size - 1, depth + 1);
  };
  place(place, cuX(cu), cuY(cu), cu.log2Size, 0);
  return next;
}

}  // namespace wqkhevc
