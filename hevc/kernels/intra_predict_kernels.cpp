// Planar, DC and angular intra prediction from the reference arrays (index
// -1 the corner, 0 .. 2N-1 the left column or the row above).
#include "hevc/kernels/sample_math.h"
#include "hevc/kernels/scalar_kernels.h"

namespace wqkhevc::kernels {

// Running sums replace the four products per sample: along a row the
// horizontal term grows by top[N] - left[y], down a column the vertical one
// by left[N] - top[x].
template <typename Sample>
void predictPlanar(const int16_t* left, const int16_t* top, Sample* dst, int dstStride, int log2Size) {
  const int size = 1 << log2Size;
  const int topRight = top[size];
  const int bottomLeft = left[size];
  int vertical[32];
  for (int x = 0; x < size; ++x) vertical[x] = (size - 1) * top[x] + bottomLeft + size;
  for (int y = 0; y < size; ++y) {
    int horizontal = (size - 1) * left[y] + topRight;
    const int step = topRight - left[y];
    for (int x = 0; x < size; ++x) {
      dst[y * dstStride + x] = static_cast<Sample>((horizontal + vertical[x]) >> (log2Size + 1));
      horizontal += step;
    }
    for (int x = 0; x < size; ++x) vertical[x] += bottomLeft - top[x];
  }
}
template void predictPlanar<uint8_t>(const int16_t*, const int16_t*, uint8_t*, int, int);
template void predictPlanar<uint16_t>(const int16_t*, const int16_t*, uint16_t*, int, int);

// The edge filter blends the first row and column with their neighbours; it
// never applies to 32x32 blocks.
template <typename Sample>
void predictDc(const int16_t* left, const int16_t* top, Sample* dst, int dstStride, int log2Size, bool edgeFilter) {
  const int size = 1 << log2Size;
  int sum = size;
  for (int i = 0; i < size; ++i) sum += top[i] + left[i];
  const int dc = sum >> (log2Size + 1);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) dst[y * dstStride + x] = static_cast<Sample>(dc);
  }
  if (!edgeFilter || size == 32) return;
  dst[0] = static_cast<Sample>((left[0] + 2 * dc + top[0] + 2) >> 2);
  for (int x = 1; x < size; ++x) dst[x] = static_cast<Sample>((top[x] + 3 * dc + 2) >> 2);
  for (int y = 1; y < size; ++y) dst[y * dstStride] = static_cast<Sample>((left[y] + 3 * dc + 2) >> 2);
}
template void predictDc<uint8_t>(const int16_t*, const int16_t*, uint8_t*, int, int, bool);
template void predictDc<uint16_t>(const int16_t*, const int16_t*, uint16_t*, int, int, bool);

// Line j of the block (a row of the vertical family, a column of the
// horizontal one) interpolates the main reference at (j + 1) * angle / 32.
// For negative angles the caller extends mainRef below index -1 with the
// projected side samples.
template <typename Sample>
void predictAngular(Sample* dst, int dstStride, const int16_t* mainRef, int angle, int size, bool horizontal,
                    const int16_t* sideRef, bool edgeFilter, int maxValue) {
  const int lineStep = horizontal ? 1 : dstStride;
  const int sampleStep = horizontal ? dstStride : 1;
  for (int j = 0; j < size; ++j) {
    const int position = (j + 1) * angle;
    const int16_t* ref = mainRef + (position >> 5);
    const int fraction = position & 31;
    Sample* line = dst + j * lineStep;
    if (fraction == 0) {
      for (int i = 0; i < size; ++i) line[i * sampleStep] = static_cast<Sample>(ref[i]);
    } else {
      for (int i = 0; i < size; ++i) {
        line[i * sampleStep] = static_cast<Sample>(((32 - fraction) * ref[i] + fraction * ref[i + 1] + 16) >> 5);
      }
    }
  }
  if (angle != 0 || !edgeFilter) return;
  // Pure horizontal or vertical: the first sample of every line follows the
  // gradient of the side reference (the first column of a vertical block,
  // the first row of a horizontal one).
  for (int k = 0; k < size; ++k) {
    const int value = clipSample(mainRef[0] + ((sideRef[k] - sideRef[-1]) >> 1), maxValue);
    dst[k * lineStep] = static_cast<Sample>(value);
  }
}
template void predictAngular<uint8_t>(uint8_t*, int, const int16_t*, int, int, bool, const int16_t*, bool, int);
template void predictAngular<uint16_t>(uint16_t*, int, const int16_t*, int, int, bool, const int16_t*, bool, int);

}  // namespace wqkhevc::kernels
