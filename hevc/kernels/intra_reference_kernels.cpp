// Reference samples of an intra block: gathered from the picture, filled
// with mid-grey when no neighbour exists, and smoothed. The column to the
// left and the row above go into two int16 arrays whose index -1 is the
// corner; the standard's substitution order runs up the left column (from
// its bottom sample), through the corner, and along the row above.
#include <algorithm>
#include <cstddef>
#include <cstdlib>

#include "hevc/kernels/scalar_kernels.h"

namespace wqkhevc::kernels {
namespace {

// Availability mask bits, in substitution order.
enum Part { kBelowLeft, kLeft, kCorner, kAbove, kAboveRight, kPartCount };

struct References {
  int16_t* left;
  int16_t* top;
  int size;

  void fill(int part, int16_t value) const {
    switch (part) {
      case kBelowLeft: std::fill(left + size, left + 2 * size, value); break;
      case kLeft: std::fill(left, left + size, value); break;
      case kCorner: left[-1] = top[-1] = value; break;
      case kAbove: std::fill(top, top + size, value); break;
      default: std::fill(top + size, top + 2 * size, value); break;
    }
  }
  int16_t first(int part) const {
    switch (part) {
      case kBelowLeft: return left[2 * size - 1];
      case kLeft: return left[size - 1];
      case kCorner: return left[-1];
      case kAbove: return top[0];
      default: return top[size];
    }
  }
  int16_t last(int part) const {
    switch (part) {
      case kBelowLeft: return left[size];
      case kLeft: return left[0];
      case kCorner: return left[-1];
      case kAbove: return top[size - 1];
      default: return top[2 * size - 1];
    }
  }
};

// Copies picture samples into out[from .. to-1]; samples at or beyond
// `available` (the picture's edge) repeat the last one copied.
template <typename Sample>
void copyLine(const Sample* samples, ptrdiff_t step, int16_t* out, int from, int to, int available) {
  const int copied = std::clamp(available, from, to);
  for (int i = from; i < copied; ++i) out[i] = samples[i * step];
  for (int i = copied; i < to; ++i) out[i] = out[i - 1];
}

}  // namespace

void fillIntraRefs(int16_t* left, int16_t* top, int size, int bitDepth) {
  const auto grey = static_cast<int16_t>(1 << (bitDepth - 1));
  std::fill(left - 1, left + 2 * size, grey);
  std::fill(top - 1, top + 2 * size, grey);
}

template <typename Sample>
void gatherIntraRefs(const Sample* block, int16_t* left, int16_t* top, int size, int pictureStride, int topCount,
                     int leftCount) {
  const Sample* above = block - pictureStride;
  left[-1] = top[-1] = above[-1];
  copyLine(above, 1, top, 0, 2 * size, topCount);
  copyLine(block - 1, pictureStride, left, 0, 2 * size, leftCount);
}
template void gatherIntraRefs<uint8_t>(const uint8_t*, int16_t*, int16_t*, int, int, int, int);
template void gatherIntraRefs<uint16_t>(const uint16_t*, int16_t*, int16_t*, int, int, int, int);

template <typename Sample>
void gatherIntraRefsMasked(const Sample* block, int16_t* left, int16_t* top, int size, int pictureStride,
                           int topCount, int leftCount, int mask) {
  const Sample* above = block - pictureStride;
  const References refs{left, top, size};
  // The left and above parts go first so that a far part cut by the picture
  // edge repeats a copied sample even when its count leaves nothing to copy.
  if (mask & (1 << kLeft)) copyLine(block - 1, pictureStride, left, 0, size, size);
  if (mask & (1 << kBelowLeft)) copyLine(block - 1, pictureStride, left, size, 2 * size, leftCount);
  if (mask & (1 << kCorner)) left[-1] = top[-1] = above[-1];
  if (mask & (1 << kAbove)) copyLine(above, 1, top, 0, size, size);
  if (mask & (1 << kAboveRight)) copyLine(above, 1, top, size, 2 * size, topCount);

  // Parts before the first present one take its first sample; every later
  // absent part continues the last sample before it.
  int firstPresent = 0;
  while (firstPresent < kPartCount && !(mask & (1 << firstPresent))) ++firstPresent;
  if (firstPresent == kPartCount) return;  // callers fill instead
  for (int part = 0; part < firstPresent; ++part) refs.fill(part, refs.first(firstPresent));
  for (int part = firstPresent + 1; part < kPartCount; ++part) {
    if (!(mask & (1 << part))) refs.fill(part, refs.last(part - 1));
  }
}
template void gatherIntraRefsMasked<uint8_t>(const uint8_t*, int16_t*, int16_t*, int, int, int, int, int);
template void gatherIntraRefsMasked<uint16_t>(const uint16_t*, int16_t*, int16_t*, int, int, int, int, int);

void filterIntraRefs(int16_t* left, int16_t* top, int16_t* leftOut, int16_t* topOut, int log2Size, int bitDepth,
                     bool strongAllowed) {
  const int size = 1 << log2Size;
  const int last = 2 * size - 1;
  const int corner = left[-1];
  const int flatness = 1 << (bitDepth - 5);
  if (strongAllowed && size == 32 && std::abs(left[last] + corner - 2 * left[size - 1]) < flatness &&
      std::abs(top[last] + corner - 2 * top[size - 1]) < flatness) {
    // Flat enough: a straight line from the corner to each far end.
    for (int i = -1; i <= last; ++i) {
      leftOut[i] = static_cast<int16_t>(((last - i) * corner + (i + 1) * left[last] + size) >> (log2Size + 1));
      topOut[i] = static_cast<int16_t>(((last - i) * corner + (i + 1) * top[last] + size) >> (log2Size + 1));
    }
    return;
  }
  // [1 2 1]: index -2 of each array holds the first sample of the other, so
  // that both filtered corners come out of the same loop.
  left[-2] = top[0];
  top[-2] = left[0];
  for (int i = -1; i < last; ++i) {
    leftOut[i] = static_cast<int16_t>((left[i - 1] + 2 * left[i] + left[i + 1] + 2) >> 2);
    topOut[i] = static_cast<int16_t>((top[i - 1] + 2 * top[i] + top[i + 1] + 2) >> 2);
  }
  leftOut[last] = left[last];
  topOut[last] = top[last];
}

}  // namespace wqkhevc::kernels
