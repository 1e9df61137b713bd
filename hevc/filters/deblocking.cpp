/*
 * Filters the 8x8 grid edges of a picture in place, using the strengths, QPs and offsets held in
 * the per-CTU records. filterCtu selects the sample type, then walks vertical segments and after
 * them horizontal ones; each segment goes to a luma and a chroma routine, which derive the
 * thresholds and call a kernel. deblockPicture drives this on one thread, filling a row's records
 * before it filters that row. A CTU's turn also reads the records of its right, upper and
 * upper-right neighbours, so those must be complete first.
 */
#include "hevc/filters/deblocking.h"

#include <algorithm>

#include "hevc/filters/boundary_strength.h"
#include "hevc/kernels/dsp_kernel_table.h"

namespace wqkhevc {
namespace {

// beta' for Q 0 .. 51 and tC' for Q 0 .. 53 (H.265 Table 8-12).
constexpr uint8_t kBetaTable[52] = {0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  6,  7,
                                    8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 20, 22, 24, 26, 28, 30, 32,
                                    34, 36, 38, 40, 42, 44, 46, 48, 50, 52, 54, 56, 58, 60, 62, 64};
constexpr uint8_t kTcTable[54] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                  1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4,
                                  4, 4, 5, 5, 6, 6, 7, 8, 9, 10, 11, 13, 14, 16, 18, 20, 22, 24};
// QpC of 4:2:0 for qPi 30 .. 42 (H.265 Table 8-10); below it QpC is qPi,
// above it qPi - 6.
constexpr uint8_t kChromaQp420[13] = {29, 30, 31, 32, 33, 33, 34, 34, 35, 35, 36, 36, 37};

// The result may be negative for a low qPi, which is harmless because deblockingTc clamps its
// index. In 4:2:0, qPi 35 reads entry 5 and gives 33, while 43 gives 37, the same as 42.
int chromaQp(int qPi, int chromaFormat) {
  if (chromaFormat != 1) return std::min(qPi, 51);
  if (qPi < 30) return qPi;
  if (qPi > 42) return qPi - 6;
  return kChromaQp420[qPi - 30];
}

}  // namespace

// Thresholds are tabulated for 8 bits and shifted up, so bitDepth must be at least 8. With qpL 30
// and offset 2, Q is 32 and beta is 26, or 104 at 10 bits.
int deblockingBeta(int qpL, int betaOffset, int bitDepth) {
  return kBetaTable[std::clamp(qpL + betaOffset, 0, 51)] << (bitDepth - 8);
}

// Strength 2 raises Q by 2: at qpL 30 with no offset, bS 1 gives tC 2 and bS 2 gives tC 3 at 8
// bits.
int deblockingTc(int qpL, int bS, int tcOffset, int bitDepth) {
  return kTcTable[std::clamp(qpL + 2 * (bS - 1) + tcOffset, 0, 53)] << (bitDepth - 8);
}

int deblockingChromaTc(int qpL, int chromaQpOffset, int tcOffset, int chromaFormat, int bitDepth) {
  return deblockingTc(chromaQp(qpL + chromaQpOffset, chromaFormat), 2, tcOffset, bitDepth);
}

template <typename Sample>
void DeblockingFilter::lumaSegment(const PicturePlanes& planes, const DeblockRecord& record, int entry, int lumaX,
                                   int lumaY, bool vertical) const {
  // Entries 0 to 127 are vertical and 128 to 255 horizontal, while record.qp is indexed by the
  // unsplit number.
  const uint8_t byte = entry < 128 ? record.vertical[entry] : record.horizontal[entry - 128];
  const int bS = byte & kDeblockStrengthMask;
  // A record is trusted only inside the picture: the filter reaches 4
  // samples to either side of the edge.
  if (bS == 0 || lumaX >= picture_.width || lumaY >= picture_.height || (vertical ? lumaX : lumaY) < 4) return;
  const int bitDepth = picture_.bitDepthLuma;
  const int qpL = record.qp[entry];
  // Removing the bias restores the signed offset: a stored 20 means -4.
  const int beta = deblockingBeta(qpL, record.betaOffset - kDeblockOffsetBias, bitDepth);
  const int tc = deblockingTc(qpL, bS, record.tcOffset - kDeblockOffsetBias, bitDepth);
  // q0 is the first sample right of or below the edge. The kernels get the whole entry byte, not
  // just bS, because it also carries the flags for sides that must stay unchanged.
  Sample* q0 = planes.at<Sample>(0, lumaX, lumaY);
  const DspKernelTable& k = dspKernels();
  if constexpr (sizeof(Sample) == 1) {
    (vertical ? k.deblockLumaVertical4_8 : k.deblockLumaHorizontal4_8)(q0, planes.stride[0], tc, byte, beta);
  } else {
    (vertical ? k.deblockLumaVertical4_16 : k.deblockLumaHorizontal4_16)(q0, planes.stride[0], tc, byte, beta,
                                                                         (1 << bitDepth) - 1);
  }
}

// The chroma part of one luma segment: only bS 2 on the 8-sample chroma
// grid, two chroma lines per kernel call.
template <typename Sample>
void DeblockingFilter::chromaSegment(const PicturePlanes& planes, const DeblockRecord& record, int entry, int lumaX,
                                     int lumaY, bool vertical) const {
  if (picture_.chromaFormat == 0) return;
  const uint8_t byte = entry < 128 ? record.vertical[entry] : record.horizontal[entry - 128];
  if ((byte & kDeblockStrengthMask) != 2 || lumaX >= picture_.width || lumaY >= picture_.height ||
      (vertical ? lumaX : lumaY) < 8) {
    return;
  }
  const int sx = picture_.chromaShiftX(), sy = picture_.chromaShiftY();
  const int cx = lumaX >> sx, cy = lumaY >> sy;
  // Coordinates are tested after subsampling. In 4:2:0 the edge at luma x = 24 falls on chroma 12
  // and is skipped, while x = 32 falls on 16 and is filtered. In 4:2:2 this thins out vertical
  // edges only.
  if ((vertical ? cx : cy) % 8 != 0) return;
  const int bitDepth = picture_.bitDepthChroma;
  const int qpL = record.qp[entry];
  const int tcOffset = record.tcOffset - kDeblockOffsetBias;
  const int tcCb = deblockingChromaTc(qpL, picture_.cbQpOffset, tcOffset, picture_.chromaFormat, bitDepth);
  const int tcCr = deblockingChromaTc(qpL, picture_.crQpOffset, tcOffset, picture_.chromaFormat, bitDepth);
  // The segment's 4 luma samples shrink along the edge, not across it: 2 chroma lines and one
  // kernel call in 4:2:0, 4 lines and two calls in 4:4:4. In 4:2:2 a vertical edge has 4 and a
  // horizontal edge 2.
  const int lines = 4 >> (vertical ? sy : sx);
  // Cb and Cr go to the kernel with this one stride, so both planes must share it.
  const int stride = planes.stride[1];
  const DspKernelTable& k = dspKernels();
  for (int i = 0; i < lines; i += 2) {
    Sample* cb = planes.at<Sample>(1, cx + (vertical ? 0 : i), cy + (vertical ? i : 0));
    Sample* cr = planes.at<Sample>(2, cx + (vertical ? 0 : i), cy + (vertical ? i : 0));
    if constexpr (sizeof(Sample) == 1) {
      (vertical ? k.deblockChromaVertical8 : k.deblockChromaHorizontal8)(cb, cr, stride, byte, tcCb, tcCr);
    } else {
      (vertical ? k.deblockChromaVertical16 : k.deblockChromaHorizontal16)(cb, cr, stride, byte, tcCb, tcCr,
                                                                           (1 << bitDepth) - 1);
    }
  }
}

// Grid lines firstLine .. lastLine - 1 of CTU (x, y), 4-row groups
// firstGroup .. endGroup - 1.
template <typename Sample>
void DeblockingFilter::verticalSegments(const PicturePlanes& planes, const DeblockRecord& record, int x, int y,
                                        int firstLine, int lastLine, int firstGroup, int endGroup) const {
  if (record.notDeblocked) return;
  const int grid = picture_.ctbSize() / 8;
  const int x0 = x << picture_.log2CtbSize, y0 = y << picture_.log2CtbSize;
  for (int r = firstGroup; r < endGroup; ++r) {
    for (int c = firstLine; c < lastLine; ++c) {
      lumaSegment<Sample>(planes, record, r * grid + c, x0 + 8 * c, y0 + 4 * r, true);
      chromaSegment<Sample>(planes, record, r * grid + c, x0 + 8 * c, y0 + 4 * r, true);
    }
  }
}

template <typename Sample>
void DeblockingFilter::horizontalSegments(const PicturePlanes& planes, const DeblockRecord& record, int x,
                                          int y) const {
  if (record.notDeblocked) return;
  // For 64-sample CTBs there are 16 units and 8 grid lines, so the last entry is 128 + 7 * 16 + 15
  // = 255, the end of the record.
  const int units = picture_.ctbSize() / 4, grid = units / 2;
  const int x0 = x << picture_.log2CtbSize, y0 = y << picture_.log2CtbSize;
  for (int r = 0; r < grid; ++r) {
    for (int c = 0; c < units; ++c) {
      lumaSegment<Sample>(planes, record, 128 + r * units + c, x0 + 4 * c, y0 + 8 * r, false);
      chromaSegment<Sample>(planes, record, 128 + r * units + c, x0 + 4 * c, y0 + 8 * r, false);
    }
  }
}

template <typename Sample>
void DeblockingFilter::filterCtuAs(const PicturePlanes& planes, const DeblockRecord* records, int x, int y) const {
  const int columns = picture_.ctbColumns;
  const int units = picture_.ctbSize() / 4, grid = units / 2;
  const bool lastColumn = x == columns - 1;
  const DeblockRecord* own = records + y * columns + x;
  // These leftovers must come before this CTU's horizontal edges: its top border filter reaches 4
  // rows up, into samples whose vertical edges have to be finished by then.
  if (y > 0) {
    const DeblockRecord* above = own - columns;
    verticalSegments<Sample>(planes, *above, x, y - 1, 1, grid, units - 1, units);
    if (!lastColumn) verticalSegments<Sample>(planes, *(above + 1), x + 1, y - 1, 0, 1, units - 1, units);
  }
  // The bottom row keeps nothing for a row below; its last group may lie
  // partly or wholly outside the picture, where no segment has a strength.
  const int groups = y == picture_.ctbRows - 1 ? units : units - 1;
  verticalSegments<Sample>(planes, *own, x, y, 1, grid, 0, groups);
  // The right border is done now, since it changes samples that this CTU's horizontal edges use
  // next.
  if (!lastColumn) verticalSegments<Sample>(planes, *(own + 1), x + 1, y, 0, 1, 0, groups);
  horizontalSegments<Sample>(planes, *own, x, y);
}

void DeblockingFilter::filterCtu(const PicturePlanes& planes, const DeblockRecord* records, int x, int y) const {
  if (planes.eightBit) {
    filterCtuAs<uint8_t>(planes, records, x, y);
  } else {
    filterCtuAs<uint16_t>(planes, records, x, y);
  }
}

void deblockPicture(const LoopFilterPicture& picture, const SliceTable& slices, const PicturePlanes& planes,
                    const StrengthInputs* ctus, DeblockRecord* records) {
  StrengthRowBuffer rows;
  rows.resize(picture);
  const DeblockingFilter filter(picture);
  for (int y = 0; y < picture.ctbRows; ++y) {
    // The strength object is new for each row, while `rows` lives across the whole picture.
    BoundaryStrength strengths(picture, slices, rows);
    for (int x = 0; x < picture.ctbColumns; ++x) {
      const int index = y * picture.ctbColumns + x;
      strengths.compute(ctus[index], x, y, records[index]);
    }
    // A second pass is needed because filterCtu(x) reads record x + 1, which the first pass must
    // have filled.
    for (int x = 0; x < picture.ctbColumns; ++x) filter.filterCtu(planes, records, x, y);
  }
}

}  // namespace wqkhevc
