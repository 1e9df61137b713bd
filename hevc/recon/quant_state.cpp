/*
 * Turns the coefficients of one block into residual samples and adds them to the prediction
 * already in the picture. startSlice stores bit depths, chroma offsets and the scaling matrix;
 * setCuQp combines them with the CU's values into one qP per component, so it runs after
 * startSlice and before the CU's blocks. addResidual changes no member: it splits qP into a shift
 * and a scale index, dequantises into a local buffer, applies transform skip or the inverse
 * transform, and adds with clipping.
 */
#include "hevc/recon/quant_state.h"

#include <algorithm>
#include <cstring>

#include "hevc/kernels/kernel_slots.h"
#include "hevc/kernels/sample_math.h"

namespace wqkhevc {
namespace {

// QpC for qPi 30 to 42 in 4:2:0.
constexpr uint8_t kChromaQp420[13] = {29, 30, 31, 32, 33, 33, 34, 34, 35, 35, 36, 36, 37};

// Transform skip beyond 4x4 (range extensions): the coefficient scaled by
// N * 32, brought to the sample precision.
void transformSkipLarge(int16_t* dst, const int16_t* coefficients, int log2Size, int bitDepth) {
  // At 8 bits the shift is 12 with rounding 2048: in an 8x8 block a coefficient of 64 becomes 64
  // << 8 = 16384, and (16384 + 2048) >> 12 = 4.
  const int shift = 20 - bitDepth;
  const int64_t round = int64_t{1} << (shift - 1);
  const int count = 1 << (2 * log2Size);
  for (int i = 0; i < count; ++i) {
    dst[i] = kernels::saturate16(((static_cast<int64_t>(coefficients[i]) << (5 + log2Size)) + round) >> shift);
  }
}

template <typename Sample>
void addAndClip(Sample* dst, int stride, const int16_t* residual, int log2Size, int bitDepth) {
  const DspKernelTable& table = dspKernels();
  if constexpr (sizeof(Sample) == 1) {
    addResidual8Kernel(table, log2Size)(dst, stride, dst, stride, residual);
  } else {
    // The 16-bit kernel needs the largest sample value, 1023 at 10 bits. In both calls dst is
    // source and destination, as the prediction is replaced in place.
    addResidual16Kernel(table, log2Size)(dst, stride, dst, stride, residual, (1 << bitDepth) - 1);
  }
}

// A raster N x N block into a larger array.
void copyBlock(int16_t* to, int toStride, const int16_t* block, int log2Size) {
  const int n = 1 << log2Size;
  for (int y = 0; y < n; ++y) std::copy_n(block + y * n, n, to + static_cast<ptrdiff_t>(y) * toStride);
}

}  // namespace

int QuantState::chromaQp(int chromaArrayType, int qPi) {
  // Formats other than 4:2:0 only cap the value at 51. In 4:2:0 the table bridges the range where
  // chroma QP falls behind: 29 maps to 29, 30 to 29, 42 to 37, and 43 to 37 again.
  if (chromaArrayType != 1) return std::min(qPi, 51);
  if (qPi < 30) return qPi;
  if (qPi > 42) return qPi - 6;
  return kChromaQp420[qPi - 30];
}

void QuantState::startSlice(const tz7_Sps& sps, const tz7_Pps& pps, const SliceHeader& header,
                            const ScalingMatrix* scaling) {
  bitDepth_[0] = sps.bit_depth_luma;
  bitDepth_[1] = bitDepth_[2] = sps.bit_depth_chroma;
  chromaArrayType_ = (sps.flags & TZ7_SPS_SEPARATE_COLOUR_PLANE) ? 0 : sps.chroma_format_idc;
  chromaOffset_[0] = pps.cb_qp_offset + header.cb_qp_offset;
  chromaOffset_[1] = pps.cr_qp_offset + header.cr_qp_offset;
  std::memcpy(cuChromaOffsets_[0], pps.range.cb_qp_offset_list, 6);
  std::memcpy(cuChromaOffsets_[1], pps.range.cr_qp_offset_list, 6);
  // Only the pointer is kept, so the matrix must outlive the blocks of the slice.
  scaling_ = (sps.flags & TZ7_SPS_SCALING_LIST) ? scaling : nullptr;
}

void QuantState::setCuQp(const CuRecord& cu) {
  const int offsetY = 6 * (bitDepth_[0] - 8);
  // The offset makes qP non-negative, which the division and remainder by 6 in addResidual rely
  // on. At 10 bits it is 12, so QpY -12 to 51 becomes 0 to 63.
  qp_[0] = std::clamp<int>(cu.qpY, -offsetY, 51) + offsetY;
  if (chromaArrayType_ == 0) return;
  const int offsetC = 6 * (bitDepth_[1] - 8);
  for (int c = 0; c < 2; ++c) {
    // The index is one-based: 1 to 6 pick a list entry, and 0 or a value outside the list adds
    // nothing.
    const int index = cu.chromaQpOffset;
    const int cuOffset = index > 0 && index <= 6 ? cuChromaOffsets_[c][index - 1] : 0;
    const int qPi = std::clamp(cu.qpY + chromaOffset_[c] + cuOffset, -offsetC, 57);
    qp_[1 + c] = chromaQp(chromaArrayType_, qPi) + offsetC;
  }
}

template <typename Sample>
void QuantState::addResidual(int16_t* coefficients, Sample* dst, int stride, int log2Size, int component,
                             int intraLumaMode, bool transformSkip, bool bypass, int matrixId, int16_t* exportTo,
                             int exportStride) const {
  const int count = 1 << (2 * log2Size);
  const int bitDepth = bitDepth_[component];
  // With bypass the coefficients already are the residual. This path runs no dequantiser, so it
  // clears them itself.
  if (bypass) {
    if (exportTo != nullptr) copyBlock(exportTo, exportStride, coefficients, log2Size);
    addAndClip(dst, stride, coefficients, log2Size, bitDepth);
    std::fill_n(coefficients, count, int16_t{0});
    return;
  }
  const DspKernelTable& table = dspKernels();
  alignas(64) int16_t scaled[32 * 32];
  alignas(64) int16_t residual[32 * 32];
  const int qP = qp_[component];
  const int per = qP / 6;
  const int rem = qP % 6;
  // The shift for list values that still carry their factor of 16. Flat scaling leaves that factor
  // out and shifts by 4 less: an 8-bit 4x4 block has bdShift 5 and a flat shift of 1.
  const int bdShift = bitDepth + log2Size - 5;
  // Scaling lists do not weight transform-skipped blocks above 4x4.
  const bool scaled_lists = scaling_ != nullptr && !(transformSkip && log2Size > 2);
  const DequantiseFn dequantise = dequantiseKernel(table, scaled_lists, qP, bitDepth, log2Size);
  if (!scaled_lists) {
    dequantise(scaled, coefficients, count, &kLevelScale[rem], per, bdShift - 4);
  } else {
    const uint16_t* factors = scaling_->factors(log2Size - 2, rem, matrixId);
    // The qP / 6 left shift is folded into the right shift. For an 8-bit 4x4 block, qP 22 gives
    // per 3, so round by 2 and shift right by 2; qP 37 gives per 6, which leaves a left shift of 1
    // in the other branch.
    if (bdShift > per) {
      dequantise(scaled, coefficients, count, factors, 1 << (bdShift - per - 1), bdShift - per);
    } else {
      dequantise(scaled, coefficients, count, factors, 1 << std::min(15, bitDepth + log2Size - per + 12),
                 per - bdShift);
    }
  }
  if (transformSkip) {
    if (log2Size == 2) {
      table.transformSkip4x4(residual, 4, scaled, bitDepth);
    } else {
      transformSkipLarge(residual, scaled, log2Size, bitDepth);
    }
  } else {
    // This kernel takes the bit depth above 8, while the transform-skip routines take the full bit
    // depth.
    inverseTransformKernel(table, log2Size, intraLumaMode)(residual, scaled, bitDepth - 8);
  }
  // Exported before the addition, so the copy holds the residual itself and not the clipped change
  // in the samples.
  if (exportTo != nullptr) copyBlock(exportTo, exportStride, residual, log2Size);
  addAndClip(dst, stride, residual, log2Size, bitDepth);
}

// The template body is visible only here, so these two instantiations are what other translation
// units link against.
template void QuantState::addResidual<uint8_t>(int16_t*, uint8_t*, int, int, int, int, bool, bool, int, int16_t*,
                                               int) const;
template void QuantState::addResidual<uint16_t>(int16_t*, uint16_t*, int, int, int, int, bool, bool, int, int16_t*,
                                                int) const;

}  // namespace wqkhevc
