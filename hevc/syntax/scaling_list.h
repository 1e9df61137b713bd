// The scaling_list_data() of an SPS or PPS as it was coded. Turning it into
// scaling matrices is the dequantiser's job.
#pragma once

#include <cstdint>

namespace wqkhevc {

// Matrices per sizeId (4x4, 8x8, 16x16, 32x32) and coefficients a coded
// matrix of that size carries.
inline constexpr int kScalingMatrices[4] = {6, 6, 6, 2};
inline constexpr int kScalingCoefficients[4] = {16, 64, 64, 64};

struct ScalingListData {
  // Bit matrixId: scaling_list_pred_mode_flag (the matrix is coded).
  uint8_t predModeBits[4];
  // scaling_list_pred_matrix_id_delta of each predicted matrix.
  uint8_t predMatrixIdDelta[4][6];
  // scaling_list_dc_coef_minus8 + 8 for the 16x16 and 32x32 matrices.
  uint8_t dc[2][6];
  // The coded matrices back to back in sizeId and matrixId order, each
  // coefficient the running nextCoef; predicted matrices take no room.
  uint8_t coded[6 * 16 + 6 * 64 + 6 * 64 + 2 * 64];
};

}  // namespace wqkhevc
