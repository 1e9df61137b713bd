// The decoding equations for transforms and intra prediction written the way
// the standard states them, sample by sample and in wide integers, as the
// expected values of the kernel tests.
#pragma once

#include <cstdint>
#include <vector>

namespace wqkhevc::reference {

inline int clip3(int low, int high, int64_t value) {
  return static_cast<int>(value < low ? low : value > high ? high : value);
}

// Scaling of one level with the weight m (16 when no scaling list is used);
// qP includes the bit-depth offset.
int dequantise(int level, int m, int qP, int bitDepth, int log2Size);

// Residual of an N x N block (row-major, coefficient (x, y) at y * N + x): the
// vertical stage, its clip to 16 bits, the horizontal stage and the final
// shift, by matrix multiplication. The residual itself is not clipped.
std::vector<int32_t> inverseTransform(const std::vector<int16_t>& coefficients, int log2Size, bool dst,
                                      int bitDepth);
int32_t transformSkip(int coefficient, int bitDepth);

// The reference samples p[-1][-1 .. 2N-1] (left column, corner first) and
// p[-1 .. 2N-1][-1] (row above, corner first) of one block.
struct Neighbours {
  int size = 0;
  std::vector<int> left;  // left[y + 1] = p[-1][y]
  std::vector<int> top;   // top[x + 1] = p[x][-1]
  int& atLeft(int y) { return left[y + 1]; }
  int& atTop(int x) { return top[x + 1]; }
  int atLeft(int y) const { return left[y + 1]; }
  int atTop(int x) const { return top[x + 1]; }
  int corner() const { return left[0]; }
};

// Substitution of unavailable reference samples; `available` and `samples`
// are in the standard's scan order: up the left column from p[-1][2N-1],
// the corner, then along the row above to p[2N-1][-1] (4N + 1 entries).
Neighbours substitute(int size, const std::vector<bool>& available, const std::vector<int>& samples,
                      int bitDepth);
// Filtering of the neighbouring samples, for a block whose filter decision
// holds; `strongFlag` is strong_intra_smoothing_enabled_flag of a luma block.
Neighbours filter(const Neighbours& p, int bitDepth, bool strongFlag);
// Prediction of mode 0 .. 34 (row-major N x N) of a luma (cIdx 0) or chroma
// block of a 4:2:0 or 4:2:2 picture.
std::vector<int> predict(int mode, const Neighbours& p, int cIdx, int bitDepth);

}  // namespace wqkhevc::reference
