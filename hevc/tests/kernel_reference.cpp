/*
 * Computes expected values for residual decoding and intra prediction with direct integer
 * formulas, one sample at a time, so that faster kernels can be compared with it. On the residual
 * side, dequantise yields coefficients that inverseTransform or transformSkip turn into residuals.
 * On the intra side, substitute builds a Neighbours, filter returns a smoothed copy of one, and
 * predict reads one as given; predict does no smoothing, so the caller decides whether to filter
 * first. No function keeps state between calls. The corner sits at index -1 of both arrays in
 * Neighbours, and the two copies have to be kept equal.
 */
#include "hevc/tests/kernel_reference.h"

#include <cmath>
#include <cstdlib>

#include "hevc/kernels/transform_matrix.h"

namespace wqkhevc::reference {
namespace {

constexpr int kLevelScale[6] = {40, 45, 51, 57, 64, 72};

// Modes 2 .. 34.
constexpr int kIntraPredAngle[33] = {32,  26,  21,  17,  13,  9,  5,  2,  0,  -2, -5, -9, -13, -17, -21, -26, -32,
                                     -26, -21, -17, -13, -9,  -5, -2, 0,  2,  5,  9,  13, 17,  21,  26,  32};

// Smaller DCTs are taken from the 32-point matrix by skipping rows: for size 8, row 3 is row 12 of
// the large one. The DST exists just for 4x4, so log2Size plays no part there.
int transMatrix(bool dst, int log2Size, int row, int column) {
  if (dst) return kernels::kDstMatrix4[row][column];
  return kernels::kDctMatrix32[row << (5 - log2Size)][column];
}

}  // namespace

// Scales with rounding and clips to 16 bits. Level 3, m 16 and qP 28 at 8 bits in a 4x4 block give
// (3 * 16 * 64) << 4 = 49152, and with bdShift 5 the result is 1536.
int dequantise(int level, int m, int qP, int bitDepth, int log2Size) {
  const int bdShift = bitDepth + log2Size - 5;
  // 64 bits are needed: a large level at a high qP overflows 32 before the shift down.
  const int64_t scaled = (static_cast<int64_t>(level) * m * kLevelScale[qP % 6]) << (qP / 6);
  return clip3(-32768, 32767, (scaled + (int64_t{1} << (bdShift - 1))) >> bdShift);
}

// Columns are transformed first, then rows. The intermediate g is stored transposed, as its index
// shows, while input and result are row by row.
std::vector<int32_t> inverseTransform(const std::vector<int16_t>& coefficients, int log2Size, bool dst,
                                      int bitDepth) {
  const int n = 1 << log2Size;
  std::vector<int32_t> g(n * n);  // g[x * n + y]
  for (int x = 0; x < n; ++x) {
    for (int y = 0; y < n; ++y) {
      int64_t e = 0;
      for (int k = 0; k < n; ++k) e += int64_t{transMatrix(dst, log2Size, k, y)} * coefficients[k * n + x];
      // The clip to 16 bits between the passes is part of the result, so leaving it out would
      // change the output for extreme coefficients.
      g[x * n + y] = clip3(-32768, 32767, (e + 64) >> 7);
    }
  }
  const int bdShift = 20 - bitDepth;
  std::vector<int32_t> r(n * n);  // r[y * n + x]
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      int64_t sum = 0;
      for (int k = 0; k < n; ++k) sum += int64_t{transMatrix(dst, log2Size, k, x)} * g[k * n + y];
      r[y * n + x] = static_cast<int32_t>((sum + (int64_t{1} << (bdShift - 1))) >> bdShift);
    }
  }
  return r;
}

// Scales by 128 and then shifts like the second transform pass: 100 at 8 bits gives (12800 + 2048)
// >> 12 = 3.
int32_t transformSkip(int coefficient, int bitDepth) {
  const int bdShift = 20 - bitDepth;
  return ((coefficient << 7) + (1 << (bdShift - 1))) >> bdShift;
}

Neighbours substitute(int size, const std::vector<bool>& available, const std::vector<int>& samples,
                      int bitDepth) {
  const int count = 4 * size + 1;
  std::vector<int> scan(samples);
  bool any = false;
  for (int i = 0; i < count; ++i) any = any || available[i];
  // With no neighbour at all, every sample becomes mid-range, 128 at 8 bits or 512 at 10.
  if (!any) {
    scan.assign(count, 1 << (bitDepth - 1));
  } else {
    if (!available[0]) {
      // The search ends because at least one entry is available here. Its value seeds position 0,
      // so the forward pass below always has a predecessor to copy.
      int i = 1;
      while (!available[i]) ++i;
      scan[0] = samples[i];
    }
    // Must run upwards: a gap of several entries is filled by copying the value just written.
    for (int i = 1; i < count; ++i) {
      if (!available[i]) scan[i] = scan[i - 1];
    }
  }
  Neighbours p;
  p.size = size;
  p.left.resize(2 * size + 1);
  p.top.resize(2 * size + 1);
  // Both loops include index -1 and read scan[2 * size] for it, which puts the corner into both
  // arrays.
  for (int y = 2 * size - 1; y >= -1; --y) p.atLeft(y) = scan[2 * size - 1 - y];
  for (int x = -1; x < 2 * size; ++x) p.atTop(x) = scan[2 * size + 1 + x];
  return p;
}

Neighbours filter(const Neighbours& p, int bitDepth, bool strongFlag) {
  // Results go into a copy while p is read, so each output depends on unfiltered samples. The far
  // end samples keep their copied values.
  Neighbours f = p;
  const int n = p.size;
  const int corner = p.corner();
  const bool biInt = strongFlag && n == 32 &&
                     std::abs(corner + p.atTop(2 * n - 1) - 2 * p.atTop(n - 1)) < (1 << (bitDepth - 5)) &&
                     std::abs(corner + p.atLeft(2 * n - 1) - 2 * p.atLeft(n - 1)) < (1 << (bitDepth - 5));
  if (biInt) {
    // A straight blend from corner to far end. With corner 100 and far sample 164, y = 31 gives
    // (3200 + 5248 + 32) >> 6 = 132.
    for (int y = 0; y <= 62; ++y) f.atLeft(y) = ((63 - y) * corner + (y + 1) * p.atLeft(63) + 32) >> 6;
    for (int x = 0; x <= 62; ++x) f.atTop(x) = ((63 - x) * corner + (x + 1) * p.atTop(63) + 32) >> 6;
    return f;
  }
  f.atLeft(-1) = f.atTop(-1) = (p.atLeft(0) + 2 * corner + p.atTop(0) + 2) >> 2;
  for (int y = 0; y <= 2 * n - 2; ++y) f.atLeft(y) = (p.atLeft(y + 1) + 2 * p.atLeft(y) + p.atLeft(y - 1) + 2) >> 2;
  for (int x = 0; x <= 2 * n - 2; ++x) f.atTop(x) = (p.atTop(x + 1) + 2 * p.atTop(x) + p.atTop(x - 1) + 2) >> 2;
  return f;
}

std::vector<int> predict(int mode, const Neighbours& p, int cIdx, int bitDepth) {
  const int n = p.size;
  const int log2Size = static_cast<int>(std::lround(std::log2(n)));
  std::vector<int> pred(n * n);
  auto at = [&](int x, int y) -> int& { return pred[y * n + x]; };
  if (mode == 0) {
    for (int y = 0; y < n; ++y) {
      for (int x = 0; x < n; ++x) {
        // The four weights add up to 2 * n, hence the shift by log2Size + 1 and the rounding term
        // n.
        at(x, y) = ((n - 1 - x) * p.atLeft(y) + (x + 1) * p.atTop(n) + (n - 1 - y) * p.atTop(x) +
                    (y + 1) * p.atLeft(n) + n) >>
                   (log2Size + 1);
      }
    }
    return pred;
  }
  if (mode == 1) {
    int sum = n;
    for (int i = 0; i < n; ++i) sum += p.atTop(i) + p.atLeft(i);
    const int dcVal = sum >> (log2Size + 1);
    for (int& v : pred) v = dcVal;
    if (cIdx == 0 && n < 32) {
      at(0, 0) = (p.atLeft(0) + 2 * dcVal + p.atTop(0) + 2) >> 2;
      for (int x = 1; x < n; ++x) at(x, 0) = (p.atTop(x) + 3 * dcVal + 2) >> 2;
      for (int y = 1; y < n; ++y) at(0, y) = (p.atLeft(y) + 3 * dcVal + 2) >> 2;
    }
    return pred;
  }
  const int angle = kIntraPredAngle[mode - 2];
  const bool vertical = mode >= 18;
  // ref[x] for x from -2N to 2N, stored at x + 2N.
  std::vector<int> refStore(4 * n + 1);
  auto ref = [&](int x) -> int& { return refStore[x + 2 * n]; };
  auto mainSample = [&](int i) { return vertical ? p.atTop(i) : p.atLeft(i); };  // p[-1+x][-1] or p[-1][-1+x]
  auto sideSample = [&](int i) { return vertical ? p.atLeft(i) : p.atTop(i); };
  if (angle < 0) {
    for (int x = 0; x <= n; ++x) ref(x) = mainSample(-1 + x);
    // When the last line's offset is -1, the lowest entry read is ref(0), so no projection is
    // needed.
    if (((n * angle) >> 5) < -1) {
      const int invAngle = static_cast<int>(std::lround(256.0 * 32 / angle));
      // With n 8 and angle -13, x runs from -4 to -1 and invAngle is -630; x = -1 takes side
      // sample 1, since (630 + 128) >> 8 is 2.
      for (int x = (n * angle) >> 5; x <= -1; ++x) ref(x) = sideSample(-1 + ((x * invAngle + 128) >> 8));
    }
  } else {
    for (int x = 0; x <= 2 * n; ++x) ref(x) = mainSample(-1 + x);
  }
  const int maxValue = (1 << bitDepth) - 1;
  for (int line = 0; line < n; ++line) {
    // The shift rounds down and the mask gives the matching positive fraction: -13 becomes index
    // -1 and fraction 19, and -32 + 19 is -13.
    const int iIdx = ((line + 1) * angle) >> 5;
    const int iFact = ((line + 1) * angle) & 31;
    for (int i = 0; i < n; ++i) {
      // The zero-fraction case must not touch the second sample: at angle 32 the last one would be
      // ref(2 * n + 1), past the end of the store.
      const int v = iFact != 0 ? ((32 - iFact) * ref(i + iIdx + 1) + iFact * ref(i + iIdx + 2) + 16) >> 5
                               : ref(i + iIdx + 1);
      if (vertical) {
        at(i, line) = v;
      } else {
        // Horizontal modes use the same loop with rows and columns swapped.
        at(line, i) = v;
      }
    }
  }
  if (cIdx == 0 && n < 32) {
    if (mode == 26) {
      // The gradient can leave the sample range: 250 + ((200 - 100) >> 1) is 300, clipped to 255
      // at 8 bits.
      for (int y = 0; y < n; ++y) at(0, y) = clip3(0, maxValue, p.atTop(0) + ((p.atLeft(y) - p.corner()) >> 1));
    } else if (mode == 10) {
      for (int x = 0; x < n; ++x) at(x, 0) = clip3(0, maxValue, p.atLeft(0) + ((p.atTop(x) - p.corner()) >> 1));
    }
  }
  return pred;
}

}  // namespace wqkhevc::reference
