// Inverse DST and DCT. A one-dimensional pass transforms each column of an
// N x N block and writes it as a row, so two passes give the residual in
// row-major order: the first (shift 7) is the vertical stage, the second
// (shift 20 - BitDepth) the horizontal one. Both saturate to int16.
#include "hevc/kernels/dsp_kernel_table.h"
#include "hevc/kernels/sample_math.h"
#include "hevc/kernels/scalar_kernels.h"
#include "hevc/kernels/transform_matrix.h"

namespace wqkhevc::kernels {
namespace {

// One N-point inverse DCT of x[0], x[stride], ... into y[0 .. N-1], split into
// the even half (an N/2-point transform of the even coefficients) and the odd
// half, since the N-point matrix's even rows are the N/2-point matrix and
// every row is symmetric or antisymmetric about the middle.
template <int Size>
void inverseDct1d(const int32_t* x, int stride, int32_t* y) {
  if constexpr (Size == 4) {
    const int32_t even0 = 64 * x[0] + 64 * x[2 * stride];
    const int32_t even1 = 64 * x[0] - 64 * x[2 * stride];
    const int32_t odd0 = 83 * x[stride] + 36 * x[3 * stride];
    const int32_t odd1 = 36 * x[stride] - 83 * x[3 * stride];
    y[0] = even0 + odd0;
    y[1] = even1 + odd1;
    y[2] = even1 - odd1;
    y[3] = even0 - odd0;
  } else {
    constexpr int kHalf = Size / 2;
    constexpr int kRowStep = 32 / Size;
    int32_t even[kHalf];
    inverseDct1d<kHalf>(x, 2 * stride, even);
    // Coefficient by coefficient, so that the zeros most blocks hold at
    // high frequencies cost nothing and the inner loop runs along a row.
    int32_t odd[kHalf] = {};
    for (int m = 1; m < Size; m += 2) {
      const int32_t value = x[m * stride];
      if (value == 0) continue;
      const int16_t* basis = kDctMatrix32[m * kRowStep];
      for (int k = 0; k < kHalf; ++k) odd[k] += basis[k] * value;
    }
    for (int k = 0; k < kHalf; ++k) {
      y[k] = even[k] + odd[k];
      y[Size - 1 - k] = even[k] - odd[k];
    }
  }
}

template <int Size>
void storeRow(const int32_t* y, int16_t* row, int shift) {
  const int32_t round = 1 << (shift - 1);
  for (int j = 0; j < Size; ++j) row[j] = saturate16((y[j] + round) >> shift);
}

template <int Size>
void inverseTransform2d(TransformPassFn pass, int16_t* dst, const int16_t* coefficients, int bitDepthMinus8) {
  int16_t intermediate[Size * Size];
  pass(coefficients, intermediate, 7, Size);
  pass(intermediate, dst, 12 - bitDepthMinus8, Size);
}

}  // namespace

void inverseDstPass4(const int16_t* src, int16_t* dst, int shift, int dstStride) {
  for (int c = 0; c < 4; ++c) {
    int32_t y[4] = {};
    for (int k = 0; k < 4; ++k) {
      for (int j = 0; j < 4; ++j) y[j] += kDstMatrix4[k][j] * src[k * 4 + c];
    }
    storeRow<4>(y, dst + c * dstStride, shift);
  }
}

template <int Size>
void inverseDctPass(const int16_t* src, int16_t* dst, int shift, int dstStride) {
  for (int c = 0; c < Size; ++c) {
    int32_t x[Size];
    for (int k = 0; k < Size; ++k) x[k] = src[k * Size + c];
    int32_t y[Size];
    inverseDct1d<Size>(x, 1, y);
    storeRow<Size>(y, dst + c * dstStride, shift);
  }
}
template void inverseDctPass<4>(const int16_t*, int16_t*, int, int);
template void inverseDctPass<8>(const int16_t*, int16_t*, int, int);
template void inverseDctPass<16>(const int16_t*, int16_t*, int, int);
template void inverseDctPass<32>(const int16_t*, int16_t*, int, int);

// The two-dimensional transforms take their passes from the table, so a
// faster pass serves them too.
void inverseDst4x4(int16_t* dst, const int16_t* coefficients, int bitDepthMinus8) {
  inverseTransform2d<4>(dspKernels().transformPass[0], dst, coefficients, bitDepthMinus8);
}

template <int Size>
void inverseDct(int16_t* dst, const int16_t* coefficients, int bitDepthMinus8) {
  constexpr int kPass = Size == 4 ? 1 : Size == 8 ? 2 : Size == 16 ? 3 : 4;
  inverseTransform2d<Size>(dspKernels().transformPass[kPass], dst, coefficients, bitDepthMinus8);
}
template void inverseDct<4>(int16_t*, const int16_t*, int);
template void inverseDct<8>(int16_t*, const int16_t*, int);
template void inverseDct<16>(int16_t*, const int16_t*, int);
template void inverseDct<32>(int16_t*, const int16_t*, int);

}  // namespace wqkhevc::kernels
