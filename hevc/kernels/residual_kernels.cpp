// Block copies, transform skip and the addition of a residual to its
// prediction.
#include <cstddef>
#include <cstring>

#include "hevc/kernels/sample_math.h"
#include "hevc/kernels/scalar_kernels.h"

namespace wqkhevc::kernels {

template <typename Element>
void copyBlock(Element* dst, int dstStride, const Element* src, int srcStride, int width, int height) {
  if (width <= 0 || height <= 0) return;
  for (int y = 0; y < height; ++y) {
    std::memcpy(dst + static_cast<ptrdiff_t>(y) * dstStride, src + static_cast<ptrdiff_t>(y) * srcStride,
                static_cast<size_t>(width) * sizeof(Element));
  }
}
template void copyBlock<int16_t>(int16_t*, int, const int16_t*, int, int, int);
template void copyBlock<uint16_t>(uint16_t*, int, const uint16_t*, int, int, int);
template void copyBlock<uint8_t>(uint8_t*, int, const uint8_t*, int, int, int);

// The residual of a transform-skipped 4x4 block is the coefficient scaled by
// 128 and brought to the sample precision. At bit depth 14 it doubles the
// coefficient, which can leave int16: the saturated value reconstructs the
// same clipped sample, since any prediction plus it lies outside the range.
void transformSkip4x4(int16_t* dst, int dstStride, const int16_t* coefficients, int bitDepth) {
  const int shift = 20 - bitDepth;
  const int round = 1 << (shift - 1);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      dst[y * dstStride + x] = saturate16((coefficients[y * 4 + x] * 128 + round) >> shift);
    }
  }
}

template <int Size, typename Sample>
static void addAndClip(Sample* dst, int dstStride, const Sample* prediction, int predictionStride,
                       const int16_t* residual, int maxValue) {
  for (int y = 0; y < Size; ++y) {
    for (int x = 0; x < Size; ++x) {
      const int sum = prediction[y * predictionStride + x] + residual[y * Size + x];
      dst[y * dstStride + x] = static_cast<Sample>(clipSample(sum, maxValue));
    }
  }
}

template <int Size>
void addResidual16(uint16_t* dst, int dstStride, const uint16_t* prediction, int predictionStride,
                   const int16_t* residual, int maxValue) {
  addAndClip<Size>(dst, dstStride, prediction, predictionStride, residual, maxValue);
}

template <int Size>
void addResidual8(uint8_t* dst, int dstStride, const uint8_t* prediction, int predictionStride,
                  const int16_t* residual) {
  addAndClip<Size>(dst, dstStride, prediction, predictionStride, residual, 255);
}

template void addResidual16<4>(uint16_t*, int, const uint16_t*, int, const int16_t*, int);
template void addResidual16<8>(uint16_t*, int, const uint16_t*, int, const int16_t*, int);
template void addResidual16<16>(uint16_t*, int, const uint16_t*, int, const int16_t*, int);
template void addResidual16<32>(uint16_t*, int, const uint16_t*, int, const int16_t*, int);
template void addResidual8<4>(uint8_t*, int, const uint8_t*, int, const int16_t*);
template void addResidual8<8>(uint8_t*, int, const uint8_t*, int, const int16_t*);
template void addResidual8<16>(uint8_t*, int, const uint8_t*, int, const int16_t*);
template void addResidual8<32>(uint8_t*, int, const uint8_t*, int, const int16_t*);

}  // namespace wqkhevc::kernels
