/*
 * Fills both matrices from one cosine formula, writing each value to C and mirrored to Ct so they
 * stay exact transposes; n outside 1..8 returns the zeroed default.
 */
#include "libqz/dct/dct_basis.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace qz {

DctBasis Initialize_DCT(int quality, int n) {
  DctBasis basis;
  if (n < 1 || n > 8) return basis;
  basis.n = n;
  basis.quality = quality;
  const double first_row = 1.0 / std::sqrt(static_cast<double>(n));
  const double other_rows = std::sqrt(2.0 / n);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const double value = i == 0 ? first_row : other_rows * std::cos((2 * j + 1) * i * std::numbers::pi / (2.0 * n));
      basis.C[i][j] = value;
      basis.Ct[j][i] = value;
      // The 64-bit product cannot wrap: quality 2147483647 at i = j = 0 gives 2147483648, clamped
      // to INT_MAX.
      const std::int64_t weight = 1 + std::int64_t{1 + i + j} * quality;
      basis.Quantum[i][j] = static_cast<int>(std::clamp<std::int64_t>(weight, INT_MIN, INT_MAX));
    }
  }
  return basis;
}

}  // namespace qz
