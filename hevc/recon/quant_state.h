// Quantisation parameters of the current CU and the turn of one transform
// unit's coefficients into residual samples added to the prediction in the
// picture: dequantisation (flat or through a ScalingMatrix), transform skip
// or inverse transform, or transquant bypass.
#pragma once

#include <cstdint>

#include "hevc/entropy/ctu_records.h"
#include "hevc/recon/scaling_matrix.h"
#include "hevc_syntax.h"

namespace wqkhevc {

class QuantState {
 public:
  // Per slice segment: bit depths, chroma format, offsets and the picture's
  // scaling factors (null: flat scaling).
  void startSlice(const tz7_Sps& sps, const tz7_Pps& pps, const SliceHeader& header, const ScalingMatrix* scaling);
  // Per CU: qP of Y, Cb and Cr from QpY and the CU's chroma QP offset.
  void setCuQp(const CuRecord& cu);
  int qp(int component) const { return qp_[component]; }

  // One N x N block of component c: adds the residual of `coefficients`
  // (raster order, zeroed afterwards) to the samples at `dst`. intraLumaMode
  // is the luma intra mode (a 4x4 block takes the DST) or kNotIntraLuma.
  // With `exportTo`, the residual samples are also copied there, row
  // stride `exportStride`.
  template <typename Sample>
  void addResidual(int16_t* coefficients, Sample* dst, int stride, int log2Size, int component, int intraLumaMode,
                   bool transformSkip, bool bypass, int matrixId, int16_t* exportTo = nullptr,
                   int exportStride = 0) const;

  // The chroma QP table of H.265 8.6.1, qPi to QpC.
  static int chromaQp(int chromaArrayType, int qPi);

 private:
  int bitDepth_[3] = {8, 8, 8};
  int chromaArrayType_ = 1;
  int chromaOffset_[2] = {};
  int8_t cuChromaOffsets_[2][6] = {};
  const ScalingMatrix* scaling_ = nullptr;
  int qp_[3] = {};  // qP' with the bit-depth offset
};

}  // namespace wqkhevc
