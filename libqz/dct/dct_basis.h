// The orthonormal DCT-II basis of an N-point transform (N up to 8) as double
// matrices, with the quantisation weights that go with a quality value.
#pragma once

namespace qz {

struct DctBasis {
  int n = 0;  // 0: no basis (N outside 1..8)
  int quality = 0;
  // C[i][j] = sqrt(2 / N) * cos((2j + 1) i pi / 2N), row 0 = 1 / sqrt(N);
  // Ct is its transpose. Rows keep a stride of 8 whatever N is.
  double C[8][8] = {};
  double Ct[8][8] = {};
  // Quantum[i][j] = 1 + (1 + i + j) * quality, saturated to int.
  int Quantum[8][8] = {};
  int InputRunLength = 0;
  int OutputRunLength = 0;
};

// The basis for an N-point transform. Returned by value rather than kept in
// process-wide matrices, so that nothing here is shared state.
DctBasis Initialize_DCT(int quality, int n);

}  // namespace qz
