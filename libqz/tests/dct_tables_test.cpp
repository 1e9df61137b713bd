// The DCT basis matrices and the 2-D array helpers.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "libqz/dct/array2d.h"
#include "libqz/dct/dct_basis.h"

namespace qz {
namespace {

// Ct has to be the transpose of C, so that C times Ct gives the identity; the inverse transform
// then needs no scaling of its own.
TEST(DctBasis, IsOrthonormalForEverySize) {
  for (int n = 1; n <= 8; ++n) {
    const DctBasis basis = Initialize_DCT(100, n);
    ASSERT_EQ(basis.n, n);
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) {
        double product = 0;
        for (int k = 0; k < n; ++k) product += basis.C[i][k] * basis.Ct[k][j];
        EXPECT_NEAR(product, i == j ? 1.0 : 0.0, 1e-12) << "N " << n << " (" << i << ", " << j << ")";
      }
    }
    // Row 0 is the constant DC row, so its last entry must equal 1 / sqrt(n) like the others.
    EXPECT_DOUBLE_EQ(basis.C[0][n - 1], 1 / std::sqrt(static_cast<double>(n)));
  }
  const DctBasis eight = Initialize_DCT(100, 8);
  EXPECT_NEAR(eight.C[1][0], 0.5 * std::cos(M_PI / 16), 1e-15);
}

// The entries follow 1 + (1 + row + column) * quality: at quality 100, position (2, 5) gives 1 + 8
// * 100 = 801. Extreme qualities must stop at the limits of int instead of wrapping.
TEST(DctBasis, QuantumGrowsWithTheFrequencyAndTheQuality) {
  const DctBasis basis = Initialize_DCT(100, 8);
  EXPECT_EQ(basis.Quantum[0][0], 101);
  EXPECT_EQ(basis.Quantum[7][7], 1501);
  EXPECT_EQ(basis.Quantum[2][5], 801);
  EXPECT_EQ(basis.InputRunLength, 0);
  EXPECT_EQ(basis.OutputRunLength, 0);
  EXPECT_EQ(Initialize_DCT(INT_MAX, 8).Quantum[7][7], INT_MAX);
  EXPECT_EQ(Initialize_DCT(INT_MIN, 8).Quantum[7][7], INT_MIN);
}

// A size outside 1 to 8 is reported through n being 0, with the entries left at zero, so a caller
// has to look at n before using the matrices.
TEST(DctBasis, SizesOutsideTheMatricesGiveNoBasis) {
  for (const int n : {0, -3, 9, 64}) {
    const DctBasis basis = Initialize_DCT(100, n);
    EXPECT_EQ(basis.n, 0) << n;
    EXPECT_EQ(basis.C[0][0], 0.0);
    EXPECT_EQ(basis.Quantum[0][0], 0);
  }
}

TEST(Array2D, RowsPointIntoOneZeroFilledBlock) {
  int** ints = nullptr;
  // The width comes before the height, and the return value is the number of cells, 5 * 3 = 15.
  ASSERT_EQ(get2DmemI(&ints, 5, 3), 15);
  for (int r = 0; r < 3; ++r) {
    // Rows lie one after another without gaps, so the array can also be walked as one block
    // starting at row 0.
    EXPECT_EQ(ints[r], ints[0] + 5 * r);
    for (int c = 0; c < 5; ++c) EXPECT_EQ(ints[r][c], 0);
  }
  ints[2][4] = 9;
  free2DmemI(ints);

  float** floats = nullptr;
  ASSERT_EQ(get2DmemF(&floats, 2, 2), 4);
  EXPECT_EQ(floats[1][1], 0.0f);
  free2DmemF(floats);

  unsigned char** bytes = nullptr;
  ASSERT_EQ(get2DmemC(&bytes, 7, 1), 7);
  EXPECT_EQ(bytes[0][6], 0);
  free2DmemC(bytes);

  free2DmemC(nullptr);
  free2DmemF(nullptr);
  free2DmemI(nullptr);
}

TEST(Array2D, RefusesEmptyAndImpossibleShapes) {
  // Starts as a non-null value that is never followed, so the null check below proves that a
  // refused call clears the pointer.
  int** rows = reinterpret_cast<int**>(&rows);
  EXPECT_EQ(get2DmemI(&rows, 0, 4), -1);
  EXPECT_EQ(rows, nullptr);
  EXPECT_EQ(get2DmemI(&rows, 4, -1), -1);
  EXPECT_EQ(get2DmemI(&rows, INT_MAX, INT_MAX), -1);  // larger than any object may be
  EXPECT_EQ(rows, nullptr);
  EXPECT_EQ(get2DmemI(nullptr, 4, 4), -1);
}

}  // namespace
}  // namespace qz
