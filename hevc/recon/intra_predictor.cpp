/*
 * Copies the decoded samples around a block into two reference arrays, optionally smooths them,
 * and lets a kernel write the prediction over the block. startSlice has to run first, because
 * coordinates, plane sizes and bit depths all come from it. The first pair of arrays receives the
 * gathered samples and the second pair the smoothed ones, so a call overwrites what the previous
 * one left. References are read from the plane being written, so neighbours must already hold
 * their final prediction plus residual when predict is called.
 */
#include "hevc/recon/intra_predictor.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>

#include "hevc/kernels/dsp_kernel_table.h"
#include "hevc/kernels/intra_angles.h"
#include "hevc/recon/recon_picture.h"

namespace wqkhevc {
namespace {

// Smallest distance from pure horizontal or vertical above which a luma
// block's references are smoothed, by log2 size 2 to 5 (4x4 never).
constexpr int kFilterThreshold[4] = {99, 7, 1, 0};

// Chooses the table's kernels by sample type at compile time, so that the gathering and prediction
// code is written once. The primary template has no body, so a sample type other than the two
// below does not compile.
template <typename Sample>
struct SampleKernels;
template <>
struct SampleKernels<uint8_t> {
  static auto gather(const DspKernelTable& t) { return t.gatherIntraRefs8; }
  static auto gatherMasked(const DspKernelTable& t) { return t.gatherIntraRefsMasked8; }
  static auto planar(const DspKernelTable& t) { return t.predictPlanar8; }
  static auto dc(const DspKernelTable& t) { return t.predictDc8; }
  static auto angular(const DspKernelTable& t) { return t.predictAngular8; }
};
template <>
struct SampleKernels<uint16_t> {
  static auto gather(const DspKernelTable& t) { return t.gatherIntraRefs16; }
  static auto gatherMasked(const DspKernelTable& t) { return t.gatherIntraRefsMasked16; }
  static auto planar(const DspKernelTable& t) { return t.predictPlanar16; }
  static auto dc(const DspKernelTable& t) { return t.predictDc16; }
  static auto angular(const DspKernelTable& t) { return t.predictAngular16; }
};

}  // namespace

void IntraPredictor::startSlice(const tz7_Sps& sps, const tz7_Pps& pps) {
  // Separately coded colour planes are treated like monochrome, which leaves all shifts at 0.
  const int chromaFormat = (sps.flags & TZ7_SPS_SEPARATE_COLOUR_PLANE) ? 0 : sps.chroma_format_idc;
  for (int c = 0; c < 3; ++c) {
    // 4:2:0 halves both directions, 4:2:2 only the width: a 1920x1080 picture has chroma planes of
    // 960x540 or 960x1080.
    shiftX_[c] = c > 0 && (chromaFormat == 1 || chromaFormat == 2) ? 1 : 0;
    shiftY_[c] = c > 0 && chromaFormat == 1 ? 1 : 0;
    width_[c] = sps.width >> shiftX_[c];
    height_[c] = sps.height >> shiftY_[c];
    bitDepth_[c] = c == 0 ? sps.bit_depth_luma : sps.bit_depth_chroma;
  }
  constrained_ = pps.flags & TZ7_PPS_CONSTRAINED_INTRA_PRED;
  strongSmoothing_ = sps.flags & TZ7_SPS_STRONG_INTRA_SMOOTHING;
  smoothing_ = !(sps.range_flags & TZ7_SPS_INTRA_SMOOTHING_DISABLED);
}

// One probe stands for each of the five regions, taken at the sample nearest the block. The probes
// form a mask, and the mask selects mid-grey filling, a plain copy or a copy with substitution.
template <typename Sample>
void IntraPredictor::gatherReferences(const IntraBlock& b, const Sample* plane, int stride, const NeighbourMap& map) {
  const int size = 1 << b.log2Size;
  const int sx = shiftX_[b.component];
  const int sy = shiftY_[b.component];
  const int xCurr = b.x << sx;
  const int yCurr = b.y << sy;
  // The map works in luma positions, so component positions are scaled up first: in 4:2:0 the
  // chroma sample (7, 8) is asked for as luma (14, 16).
  const auto at = [&](int x, int y) { return map.available(xCurr, yCurr, x << sx, y << sy); };
  // Bits in substitution order: below-left, left, corner, above, above-right.
  const int mask = (at(b.x - 1, b.y + size) ? 1 : 0) | (at(b.x - 1, b.y) ? 2 : 0) | (at(b.x - 1, b.y - 1) ? 4 : 0) |
                   (at(b.x, b.y - 1) ? 8 : 0) | (at(b.x + size, b.y - 1) ? 16 : 0);
  int16_t* left = left_[0] + kOrigin;
  int16_t* top = top_[0] + kOrigin;
  const DspKernelTable& table = dspKernels();
  if (mask == 0) {
    table.fillIntraRefs(left, top, size, bitDepth_[b.component]);
    return;
  }
  const Sample* block = plane + static_cast<ptrdiff_t>(b.y) * stride + b.x;
  // Limits the copy to samples inside the plane: in one 104 wide, a 16x16 block at x = 80 has
  // min(32, 24) = 24 samples above and above-right.
  const int topCount = std::min(2 * size, width_[b.component] - b.x);
  const int leftCount = std::min(2 * size, height_[b.component] - b.y);
  if (mask == 31) {
    SampleKernels<Sample>::gather(table)(block, left, top, size, stride, topCount, leftCount);
  } else {
    SampleKernels<Sample>::gatherMasked(table)(block, left, top, size, stride, topCount, leftCount, mask);
  }
}

// Constrained intra prediction: neighbours of inter CUs count as missing, so
// availability is decided per unit of 4 or 8 samples and substituted here.
template <typename Sample>
void IntraPredictor::gatherConstrained(const IntraBlock& b, const Sample* plane, int stride, const NeighbourMap& map,
                                       const uint8_t* cells, int cellStride) {
  const int size = 1 << b.log2Size;
  const int sx = shiftX_[b.component];
  const int sy = shiftY_[b.component];
  const int xCurr = b.x << sx;
  const int yCurr = b.y << sy;
  // The intra flag covers 8x8 luma samples, so luma blocks of 8 and up can test every 8 samples. A
  // 4x4 luma block and chroma need steps of 4, which in 4:2:0 span one such cell.
  const int unit = b.component == 0 && size >= 8 ? 8 : 4;
  const auto usable = [&](int x, int y) {
    const int xL = x << sx;
    const int yL = y << sy;
    // The map is asked first, so the cell lookup is skipped for positions it rejects, including
    // those outside the picture.
    return map.available(xCurr, yCurr, xL, yL) && (cells[(yL >> 3) * cellStride + (xL >> 3)] & kCellIntra);
  };
  // One line in substitution order: left column bottom-up, corner, top row.
  int16_t line[4 * 32 + 1];
  bool present[4 * 32 + 1];
  const int count = 4 * size + 1;
  const Sample* block = plane + static_cast<ptrdiff_t>(b.y) * stride + b.x;
  for (int k = 0; k < 2 * size; k += unit) {
    const bool ok = usable(b.x - 1, b.y + k);
    for (int i = k; i < k + unit; ++i) {
      // The left column is stored reversed. For size 8, row 0 goes to index 15 and row 15 to index
      // 0, the corner sits at 16 and the top row fills 17 to 32.
      const int index = 2 * size - 1 - i;
      present[index] = ok;
      if (ok) line[index] = static_cast<int16_t>(block[static_cast<ptrdiff_t>(i) * stride - 1]);
    }
  }
  present[2 * size] = usable(b.x - 1, b.y - 1);
  if (present[2 * size]) line[2 * size] = static_cast<int16_t>(block[-stride - 1]);
  for (int k = 0; k < 2 * size; k += unit) {
    const bool ok = usable(b.x + k, b.y - 1);
    for (int i = k; i < k + unit; ++i) {
      present[2 * size + 1 + i] = ok;
      if (ok) line[2 * size + 1 + i] = static_cast<int16_t>(block[i - stride]);
    }
  }
  int16_t* left = left_[0] + kOrigin;
  int16_t* top = top_[0] + kOrigin;
  // The first usable entry in substitution order. Without one, the references become the same
  // mid-grey filling as in the unconstrained path.
  const int first = static_cast<int>(std::find(present, present + count, true) - present);
  if (first == count) {
    dspKernels().fillIntraRefs(left, top, size, bitDepth_[b.component]);
    return;
  }
  // The leading gap repeats the first usable sample, and later gaps repeat the entry before them.
  // If only entries 4 to 7 are present, 0 to 3 copy entry 4 and everything from 8 on copies entry
  // 7.
  std::fill(line, line + first, line[first]);
  for (int i = first + 1; i < count; ++i) {
    if (!present[i]) line[i] = line[i - 1];
  }
  for (int i = 0; i < 2 * size; ++i) left[i] = line[2 * size - 1 - i];
  // Both arrays carry the corner at index -1, since either may become the main reference.
  left[-1] = top[-1] = line[2 * size];
  for (int i = 0; i < 2 * size; ++i) top[i] = line[2 * size + 1 + i];
}

template <typename Sample>
void IntraPredictor::predict(const IntraBlock& b, Sample* plane, int stride, const NeighbourMap& map,
                             const uint8_t* cells, int cellStride) {
  if (constrained_) {
    gatherConstrained(b, plane, stride, map, cells, cellStride);
  } else {
    gatherReferences(b, plane, stride, map);
  }
  const DspKernelTable& table = dspKernels();
  const int size = 1 << b.log2Size;
  const bool luma = b.component == 0;
  int16_t* left = left_[0] + kOrigin;
  int16_t* top = top_[0] + kOrigin;
  // Planar passes as distance 10, above each threshold except the one for 4x4. In an 8x8 block,
  // mode 34 gives min(24, 8) = 8 > 7 and is smoothed, while mode 10 gives 0 and is not.
  if (luma && smoothing_ && b.mode != 1 &&
      std::min(std::abs(b.mode - 10), std::abs(b.mode - 26)) > kFilterThreshold[b.log2Size - 2]) {
    int16_t* leftOut = left_[1] + kOrigin;
    int16_t* topOut = top_[1] + kOrigin;
    table.filterIntraRefs(left, top, leftOut, topOut, b.log2Size, bitDepth_[0], strongSmoothing_);
    left = leftOut;
    top = topOut;
  }
  Sample* dst = plane + static_cast<ptrdiff_t>(b.y) * stride + b.x;
  if (b.mode == 0) {
    SampleKernels<Sample>::planar(table)(left, top, dst, stride, b.log2Size);
    return;
  }
  if (b.mode == 1) {
    SampleKernels<Sample>::dc(table)(left, top, dst, stride, b.log2Size, luma);
    return;
  }
  // Modes 2 to 17 predict from the left column and 18 to 34 from the top row; the other array is
  // the side reference.
  const bool horizontal = b.mode < 18;
  const int16_t* mainRef = horizontal ? left : top;
  const int16_t* sideRef = horizontal ? top : left;
  const int angle = intraPredAngle(b.mode);
  int16_t extended[kAngularReferenceRoom + 64];
  // A negative angle reaches in front of the main reference, so a copy is made with room before
  // its origin, filled from the side reference through the inverse angle.
  if (angle < 0) {
    extendAngularReference(mainRef, sideRef, angle, intraInverseAngle(b.mode), size,
                           extended + kAngularReferenceRoom);
    mainRef = extended + kAngularReferenceRoom;
  }
  // The last argument is the largest sample value, 1023 at 10 bits. The flag before it is set for
  // luma blocks below 32x32.
  SampleKernels<Sample>::angular(table)(dst, stride, mainRef, angle, size, horizontal, sideRef,
                                        luma && b.log2Size < 5, (1 << bitDepth_[b.component]) - 1);
}

// The template bodies live here and not in the header, so callers can link against these two
// sample types only.
template void IntraPredictor::predict<uint8_t>(const IntraBlock&, uint8_t*, int, const NeighbourMap&,
                                               const uint8_t*, int);
template void IntraPredictor::predict<uint16_t>(const IntraBlock&, uint16_t*, int, const NeighbourMap&,
                                                const uint8_t*, int);

}  // namespace wqkhevc
