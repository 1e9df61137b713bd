// Sample adaptive offset on one block, in place. Each row is copied before
// it changes, so that the row below and the next sample compare against the
// values SAO started from; the caller's copies stand in for the neighbours
// above and to the left, which SAO has already changed in the plane.
#include <cstddef>
#include <cstring>

#include "hevc/kernels/sample_math.h"
#include "hevc/kernels/scalar_kernels.h"

namespace wqkhevc::kernels {
namespace {

constexpr int kMaxWidth = 64;

int sign(int value) { return (value > 0) - (value < 0); }

// One edge class: (dx, dy) is neighbour a; neighbour b is opposite it.
template <typename Sample, int Dx, int Dy>
void saoEdge(Sample* block, const int32_t* offsets, int maxValue, const Sample* rowAbove, const Sample* leftColumn,
             int height, int width, int stride, Sample* lastColumn) {
  if (width <= 0 || height <= 0) return;
  if (width > kMaxWidth) width = kMaxWidth;
  // Unfiltered copies of the row above (index x + 1 for column x, so that
  // columns -1 and width fit) and of the current row.
  Sample above[kMaxWidth + 2];
  Sample current[kMaxWidth + 2];
  if constexpr (Dy != 0) {
    // Class 1 reads entries 0 .. width - 1, class 2 -1 .. width - 2, class 3 1 .. width.
    const int first = Dx;
    std::memcpy(above + 1 + first, rowAbove + first, width * sizeof(Sample));
  }
  for (int y = 0; y < height; ++y) {
    Sample* row = block + static_cast<ptrdiff_t>(y) * stride;
    const Sample* below = row + stride;
    lastColumn[y] = row[width - 1];
    std::memcpy(current + 1, row, width * sizeof(Sample));
    // Only the neighbours a class compares are read: outside the block they
    // may lie outside the picture for the other classes.
    if constexpr (Dx != 0) current[0] = leftColumn[y];
    if constexpr (Dy == 0) current[width + 1] = row[width];
    int belowLeft = 0;  // the left copy's next entry
    if constexpr (Dx > 0 && Dy != 0) belowLeft = leftColumn[y + 1];
    for (int x = 0; x < width; ++x) {
      const int s = current[x + 1];
      int a, b;
      if constexpr (Dy == 0) {
        a = current[x];
        b = current[x + 2];
      } else {
        a = above[x + 1 + Dx];
        b = (x - Dx < 0) ? belowLeft : (x - Dx >= width ? below[width] : below[x - Dx]);
      }
      row[x] = static_cast<Sample>(clipSample(s + offsets[2 + sign(s - a) + sign(s - b)], maxValue));
    }
    if constexpr (Dy != 0) {
      // What the next row sees above it; its ends come from outside the block.
      if constexpr (Dx < 0) above[0] = leftColumn[y];
      std::memcpy(above + 1, current + 1, width * sizeof(Sample));
      if constexpr (Dx > 0) above[width + 1] = row[width];
    }
  }
}

}  // namespace

template <typename Sample>
void saoEdgeHorizontal(Sample* block, const int32_t* offsets, int maxValue, const Sample* leftColumn, int height,
                       int width, int stride, Sample* lastColumn) {
  saoEdge<Sample, -1, 0>(block, offsets, maxValue, nullptr, leftColumn, height, width, stride, lastColumn);
}
template <typename Sample>
void saoEdgeVertical(Sample* block, const int32_t* offsets, int maxValue, const Sample* rowAbove, int width,
                     int height, int stride, Sample* lastColumn) {
  saoEdge<Sample, 0, -1>(block, offsets, maxValue, rowAbove, nullptr, height, width, stride, lastColumn);
}
template <typename Sample>
void saoEdge135(Sample* block, const int32_t* offsets, int maxValue, const Sample* rowAbove,
                const Sample* leftColumn, int height, int width, int stride, Sample* lastColumn) {
  saoEdge<Sample, -1, -1>(block, offsets, maxValue, rowAbove, leftColumn, height, width, stride, lastColumn);
}
template <typename Sample>
void saoEdge45(Sample* block, const int32_t* offsets, int maxValue, const Sample* rowAbove, const Sample* leftColumn,
               int height, int width, int stride, Sample* lastColumn) {
  saoEdge<Sample, 1, -1>(block, offsets, maxValue, rowAbove, leftColumn, height, width, stride, lastColumn);
}

template <typename Sample>
void saoBand(Sample* block, const int32_t* bandTable, int bitDepth, int maxValue, int width, int height, int stride,
             Sample* lastColumn) {
  if (width <= 0 || height <= 0) return;
  const int shift = bitDepth - 5;
  for (int y = 0; y < height; ++y) {
    Sample* row = block + static_cast<ptrdiff_t>(y) * stride;
    lastColumn[y] = row[width - 1];
    for (int x = 0; x < width; ++x) {
      // A sample within the bit depth lies in one of the 32 bands; one past
      // it (which the decoder never makes) stays on the table and is clipped.
      row[x] = static_cast<Sample>(clipSample(row[x] + bandTable[(row[x] >> shift) & 31], maxValue));
    }
  }
}

#define WQK_SAO_KERNELS(Sample)                                                                               \
  template void saoEdgeHorizontal<Sample>(Sample*, const int32_t*, int, const Sample*, int, int, int, Sample*); \
  template void saoEdgeVertical<Sample>(Sample*, const int32_t*, int, const Sample*, int, int, int, Sample*);   \
  template void saoEdge135<Sample>(Sample*, const int32_t*, int, const Sample*, const Sample*, int, int, int,    \
                                   Sample*);                                                                   \
  template void saoEdge45<Sample>(Sample*, const int32_t*, int, const Sample*, const Sample*, int, int, int,     \
                                  Sample*);                                                                    \
  template void saoBand<Sample>(Sample*, const int32_t*, int, int, int, int, int, Sample*);
WQK_SAO_KERNELS(uint8_t)
WQK_SAO_KERNELS(uint16_t)
#undef WQK_SAO_KERNELS

}  // namespace wqkhevc::kernels
