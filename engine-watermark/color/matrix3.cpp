/*
 * Inverts and multiplies the small matrices that link colour spaces.
 */
#include "engine-watermark/color/matrix3.h"

#include <cmath>

namespace kestrova {

std::optional<Matrix3> invert_3x3(const Matrix3& m) {
  const double c00 = m[4] * m[8] - m[5] * m[7];
  const double c01 = m[5] * m[6] - m[3] * m[8];
  const double c02 = m[3] * m[7] - m[4] * m[6];
  const double determinant = m[0] * c00 + m[1] * c01 + m[2] * c02;
  // A nearly singular matrix is refused, since dividing by its determinant would blow up the
  // entries.
  if (!std::isfinite(determinant) || std::abs(determinant) < 1e-6) return std::nullopt;
  // The cofactors are laid out transposed: c00, c01 and c02, taken along the first row of m, form
  // the first column here.
  const Matrix3 adjugate = {
      c00, m[2] * m[7] - m[1] * m[8], m[1] * m[5] - m[2] * m[4],
      c01, m[0] * m[8] - m[2] * m[6], m[2] * m[3] - m[0] * m[5],
      c02, m[1] * m[6] - m[0] * m[7], m[0] * m[4] - m[1] * m[3],
  };
  Matrix3 inverse;
  for (int i = 0; i < 9; ++i) inverse[i] = adjugate[i] / determinant;
  return inverse;
}

Matrix3 multiply_3x3(const Matrix3& a, const Matrix3& b) {
  Matrix3 product{};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < 3; ++k) product[3 * r + c] += a[3 * r + k] * b[3 * k + c];
  return product;
}

}  // namespace kestrova
