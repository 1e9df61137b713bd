// 3 × 3 matrices of doubles, row-major, for colour conversions.
#pragma once

#include <array>
#include <optional>

namespace kestrova {

using Matrix3 = std::array<double, 9>;

// The inverse by the adjugate; nothing when the determinant is not finite or
// its magnitude is below 1e-6.
std::optional<Matrix3> invert_3x3(const Matrix3& m);

Matrix3 multiply_3x3(const Matrix3& a, const Matrix3& b);

}  // namespace kestrova
