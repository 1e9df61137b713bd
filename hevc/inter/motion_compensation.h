// Motion-compensated prediction of one inter prediction unit: the reference
// block of each list is located from the PU's motion, interpolated, and
// averaged or weighted into the current picture's planes. References that
// reach beyond the picture are read with clamped coordinates: every sample
// outside takes the value of the nearest edge sample, and nothing outside a
// reference picture's planes is ever read, however far the vector points.
#pragma once

#include <cstdint>

#include "hevc/inter/motion_words.h"
#include "hevc_syntax.h"

namespace wqkhevc {

// The planes of a picture: the reference record of a list entry, and with the
// same layout the prediction target advanced to the PU (luma to (x, y),
// chroma to (x >> sx, y >> sy)). Strides count samples; Cr uses the chroma
// stride too.
template <typename Sample>
struct PlaneSet {
  Sample* y = nullptr;
  Sample* cb = nullptr;
  Sample* cr = nullptr;
  uint16_t lumaStride = 0;
  uint16_t chromaStride = 0;
  int chromaFormat = 1;
};

class WqkRefDataBase {
 public:
  virtual ~WqkRefDataBase() = default;
};

// One per reconstructor, per sample size (8-bit pictures: uint8_t; 9 to 14
// bits: uint16_t). Geometry per picture size, references per slice segment.
template <typename Sample>
class WqkRefData final : public WqkRefDataBase {
 public:
  static constexpr int kMaxReferences = 16;

  // chromaFormat: 0 (luma only), 1 (4:2:0) or 2 (4:2:2).
  void setGeometry(int lumaWidth, int lumaHeight, int bitDepthY, int bitDepthC, int chromaFormat);
  // `weights` is the slice's table when explicit weighting applies to it
  // (weighted_pred_flag for P, weighted_bipred_flag for B), else null. The
  // table must outlive the slice's predictions.
  void startSlice(const PredWeightTable* weights);
  // Appends the next reference of list 0 or 1; entries beyond 16 are ignored.
  void addReference(int list, const PlaneSet<Sample>& planes, uint32_t word = 0);
  int referenceCount(int list) const { return count_[list & 1]; }

  // Writes the prediction of the PU at the target. A list whose reference
  // index is negative or beyond the list is not used; a PU with no list used
  // writes nothing.
  void predictPu(const PuMotion& motion, uint64_t positionAndSize, const PlaneSet<Sample>& target) const;

 private:
  struct Geometry {
    int lumaWidth = 0, lumaHeight = 0, chromaWidth = 0, chromaHeight = 0;
    int bitDepthY = 8, bitDepthC = 8;
    int chromaFormat = 1;
    int sx = 1, sy = 1;
  };
  Geometry geometry_;
  int count_[2] = {0, 0};
  const PredWeightTable* weights_ = nullptr;
  uint32_t words_[2][kMaxReferences] = {};
  PlaneSet<Sample> references_[2][kMaxReferences] = {};
};

extern template class WqkRefData<uint8_t>;
extern template class WqkRefData<uint16_t>;

}  // namespace wqkhevc
