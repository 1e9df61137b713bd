/*
 * Computes block distortion, gradient statistics, a downscale, a level mapping and an angular
 * prediction with plain scalar loops. Shared templates hold the arithmetic for 8-bit and 16-bit
 * samples, and the exported functions choose the sample type, shift and clip limit. The region and
 * quarter-block gradient kernels do not call the template directly: they go through gradientStats8
 * and gradientStats16, which dispatch through the process-wide table and give zeros once it is
 * released. Nothing here keeps state between calls; results go to the return value or to the
 * caller's buffers.
 */
#include "hevc/blockmatch/block_match_kernels.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>

namespace wqkhevc::blockmatch {
namespace {

// Widens y before multiplying, so a large offset is not computed in int. The stride counts
// samples, and the pointer type scales it to bytes.
template <typename Sample>
Sample* rowOf(Sample* block, int stride, int y) {
  return block + static_cast<ptrdiff_t>(y) * stride;
}

// Sum of the absolute values of the n x n Walsh-Hadamard transform of a
// difference block (unnormalised).
int64_t hadamardSum(int* d, int n) {
  // Pass 0 transforms the rows and pass 1 the columns, in place, so d is overwritten. For n = 2
  // and d = {3, 1, 2, 0}, the rows give {4, 2, 2, 2}, the columns then {6, 4, 2, 0}, and the sum
  // is 12.
  for (int pass = 0; pass < 2; ++pass) {
    for (int line = 0; line < n; ++line) {
      const int step = pass == 0 ? 1 : n;
      int* v = pass == 0 ? d + line * n : d + line;
      // Butterflies over distances 1, 2, 4 and so on below n, which works only when n is a power
      // of two.
      for (int half = 1; half < n; half <<= 1) {
        for (int i = 0; i < n; i += 2 * half) {
          for (int j = i; j < i + half; ++j) {
            // Both inputs are read before either is written, since the outputs replace them.
            const int a = v[j * step], b = v[(j + half) * step];
            v[j * step] = a + b;
            v[(j + half) * step] = a - b;
          }
        }
      }
    }
  }
  int64_t sum = 0;
  for (int i = 0; i < n * n; ++i) sum += std::abs(d[i]);
  return sum;
}

// The 16x16 block as n x n transforms, each sum rounded by `round` and
// shifted by `shift`.
uint32_t satd16x16(const uint8_t* a, int aStride, const uint8_t* b, int bStride, int n, int round, int shift) {
  int64_t total = 0;
  // Room for the largest transform used, 8x8; n must divide 16 and not exceed 8.
  int d[64];
  for (int by = 0; by < 16; by += n) {
    for (int bx = 0; bx < 16; bx += n) {
      for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
          d[y * n + x] = rowOf(a, aStride, by + y)[bx + x] - rowOf(b, bStride, by + y)[bx + x];
      // Rounding happens per transform, not on the total: with round 2 and shift 2, a sum of 10
      // adds 3.
      total += (hadamardSum(d, n) + round) >> shift;
    }
  }
  return static_cast<uint32_t>(total);
}

template <typename Sample>
GradientStats gradient(const Sample* block, int stride, int width, int height) {
  GradientStats s;
  // The outer ring of samples serves only as neighbours, so nothing outside the block is read. An
  // 8x8 block yields 36 gradients, and a width or height below 3 leaves all sums at 0.
  for (int y = 1; y + 1 < height; ++y) {
    const Sample* row = rowOf(block, stride, y);
    const Sample* above = rowOf(block, stride, y - 1);
    const Sample* below = rowOf(block, stride, y + 1);
    for (int x = 1; x + 1 < width; ++x) {
      // 64-bit because the product of two 16-bit sample differences can exceed the range of int.
      const int64_t gx = int{row[x + 1]} - row[x - 1];
      const int64_t gy = int{below[x]} - above[x];
      s.xy += gx * gy;
      s.xx += gx * gx;
      s.yy += gy * gy;
    }
  }
  return s;
}

void add(GradientStats& to, const GradientStats& s) {
  to.xy += s.xy;
  to.xx += s.xx;
  to.yy += s.yy;
}

// Division rounding towards minus infinity, where C++ rounds towards zero: -7 / 2 gives -3 with a
// remainder, so the result is -4. levelMap needs this for samples below b.
int64_t floorDiv(int64_t n, int64_t d) {
  const int64_t q = n / d;
  return (n % d != 0 && ((n < 0) != (d < 0))) ? q - 1 : q;
}

// clip(0, maxValue, (2^c / a) (x - b) + 0.5). An empty input range (a = 0)
// would divide by zero: it maps to a step at b instead, the limit of an
// ever steeper ramp.
template <typename Sample>
void levelMap(const Sample* src, Sample* dst, int count, int a, int b, int c, int maxValue) {
  // Keeps the shift defined and the product 2 * scale * x well inside 64 bits.
  c = std::clamp(c, 0, 24);
  const int64_t scale = int64_t{1} << c;
  for (int i = 0; i < count; ++i) {
    const int64_t x = int64_t{src[i]} - b;
    int64_t v;
    // The slope is exactly 1 here, so the general formula would give x as well; this saves the
    // division.
    if (a == scale) {
      v = x;
    } else if (a == 0) {
      v = x > 0 ? maxValue : 0;
    } else {
      // Doubling both sides puts the added half into integers. With a = 3, c = 1 and x = 4 the
      // exact value is 8 / 3, and (16 + 3) / 6 gives 3.
      v = floorDiv(2 * scale * x + a, 2 * int64_t{a});
    }
    // Clamped while still 64-bit, because casting first would wrap values outside the sample
    // range.
    dst[i] = static_cast<Sample>(std::clamp<int64_t>(v, 0, maxValue));
  }
}

template <typename Sample, typename PerSample>
uint64_t sumRows(const Sample* a, int aStride, const Sample* b, int bStride, int width, int height, int rowShift,
                 PerSample per) {
  if (width <= 0 || height <= 0) return 0;
  uint64_t total = 0;
  for (int y = 0; y < height; ++y) {
    uint64_t row = 0;
    for (int x = 0; x < width; ++x) row += per(int64_t{rowOf(a, aStride, y)[x]} - rowOf(b, bStride, y)[x]);
    // The shift drops low bits in every row, so it differs from shifting the total: two rows of 7
    // with a shift of 2 give 1 + 1 = 2, while 14 >> 2 is 3.
    total += row >> rowShift;
  }
  return total;
}

uint64_t absolute(int64_t d) { return static_cast<uint64_t>(d < 0 ? -d : d); }
uint64_t square(int64_t d) { return static_cast<uint64_t>(d * d); }

}  // namespace

uint32_t meanVariance(const void* block, int stride, int width, int height, int bytesPerSample, uint32_t* variance) {
  *variance = 0;
  // Also guards the division by n below.
  if (width <= 0 || height <= 0) return 0;
  int64_t sum = 0, squares = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int64_t v = bytesPerSample == 2 ? rowOf(static_cast<const uint16_t*>(block), stride, y)[x]
                                            : rowOf(static_cast<const uint8_t*>(block), stride, y)[x];
      sum += v;
      squares += v * v;
    }
  }
  const int64_t n = int64_t{width} * height;
  // The mean keeps five fraction bits, and the shift by 10 in the variance removes the squared
  // factor of 32. Samples 1 and 2 give mean32 = 48, which is 1.5; the variance is 5 / 2 - (2304 >>
  // 10) = 2 - 2 = 0.
  const int64_t mean32 = sum * 32 / n;
  *variance = static_cast<uint32_t>(std::max<int64_t>(0, squares / n - ((mean32 * mean32) >> 10)));
  return static_cast<uint32_t>(mean32);
}

uint32_t sad16x16(const uint8_t* a, int aStride, const uint8_t* b, int bStride) {
  // At most 256 * 255 = 65280, so the narrowing loses nothing.
  return static_cast<uint32_t>(sad8(a, aStride, b, bStride, 16, 16));
}
uint32_t satd16x16By2(const uint8_t* a, int aStride, const uint8_t* b, int bStride) {
  return satd16x16(a, aStride, b, bStride, 2, 0, 0);
}
uint32_t satd16x16By4(const uint8_t* a, int aStride, const uint8_t* b, int bStride) {
  // The total of the sixteen 4x4 sums, halved with rounding.
  return (satd16x16(a, aStride, b, bStride, 4, 0, 0) + 1) >> 1;
}
uint32_t satd16x16By8(const uint8_t* a, int aStride, const uint8_t* b, int bStride) {
  return satd16x16(a, aStride, b, bStride, 8, 2, 2);
}

void downscale4(const uint8_t* src, int srcStride, int srcWidth, int srcHeight, uint8_t* dst, int dstStride) {
  static constexpr int kWeights[3][3] = {{1, 2, 1}, {2, 4, 2}, {1, 2, 1}};
  for (int j = 0; j < srcHeight / 4; ++j) {
    for (int i = 0; i < srcWidth / 4; ++i) {
      int sum = 0;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          // Clamping repeats edge samples: for j = 0 the row at -1 becomes row 0, which then
          // carries weight 3 of every 4. Output (1, 1) reads rows 3 to 5 and columns 4 to 6.
          const int y = std::clamp(4 * j + dy, 0, srcHeight - 1), x = std::clamp(4 * i + 1 + dx, 0, srcWidth - 1);
          sum += kWeights[dy + 1][dx + 1] * rowOf(src, srcStride, y)[x];
        }
      }
      // The weights add up to 16, so adding 8 rounds to nearest and the result stays within 255.
      rowOf(dst, dstStride, j)[i] = static_cast<uint8_t>((sum + 8) >> 4);
    }
  }
}

uint32_t activity16x16(const uint8_t* block, int stride, uint32_t* out) {
  uint32_t sum = 0;
  const uint8_t* above = block - stride;
  for (int y = 0; y < 16; ++y) {
    const uint8_t* row = rowOf(block, stride, y);
    // `above` stays on the row over the block for all 16 rows, and row[-1] is the column left of
    // it, so no sample inside the block predicts another. Sample 100 with 90 above and 95 to the
    // left is compared with 93 and adds 7.
    for (int x = 0; x < 16; ++x) sum += std::abs(row[x] - ((above[x] + row[-1] + 1) >> 1));
  }
  *out = 0;
  return sum;
}

GradientStats gradient8(const uint8_t* block, int stride, int width, int height) {
  // Calls the template, not gradientStats8: that function dispatches back to this entry and would
  // recurse without end.
  return gradient(block, stride, width, height);
}

void gradientRegion8(const uint8_t* region, int stride, int width, int height, GradientStats* per16x16) {
  const int columns = width / 16;
  // The records are accumulated into below, so they must start from zero.
  for (int i = 0; i < columns * (height / 16); ++i) per16x16[i] = GradientStats{};
  for (int y = 0; y + 8 <= (height / 16) * 16; y += 8) {
    for (int x = 0; x + 8 <= columns * 16; x += 8) {
      // Four 8x8 blocks feed each record, each giving only its 36 interior gradients: 144 in
      // total, against 196 for one 16x16 call. With two columns, the block at y = 24, x = 8 goes
      // to record 2.
      add(per16x16[(y / 16) * columns + x / 16], gradientStats8(rowOf(region, stride, y) + x, stride, 8, 8));
    }
  }
}

GradientStats gradient16x16(const uint8_t* block, int stride, int size, GradientStats* quarters) {
  if (size != 8) return gradientStats8(block, stride, 16, 16);
  GradientStats total;
  for (int q = 0; q < 4; ++q) {
    // Quarter order is top left, top right, bottom left, bottom right; q = 2 starts at row 8,
    // column 0.
    quarters[q] = gradientStats8(rowOf(block, stride, (q / 2) * 8) + (q % 2) * 8, stride, 8, 8);
    add(total, quarters[q]);
  }
  return total;
}

void angular16x16(const uint8_t* ref, int angle, uint8_t* dst, int dstStride) {
  // Bounds the reads: at angle -32 the lowest index is -15, at 32 the highest is 33, both within
  // the extent that `ref` must have.
  angle = std::clamp(angle, -32, 32);
  for (int y = 0; y < 16; ++y) {
    const int position = (y + 1) * angle;
    // The shift and mask also split negative positions correctly: -5 gives index -1 and fraction
    // 27, and -32 + 27 = -5.
    const int index = position >> 5, fraction = position & 31;
    for (int x = 0; x < 16; ++x) {
      const int i = x + index + 1;
      rowOf(dst, dstStride, y)[x] =
          static_cast<uint8_t>((fraction * ref[i + 1] + (32 - fraction) * ref[i] + 16) >> 5);
    }
  }
}

void levelMap8(const uint8_t* src, uint8_t* dst, int count, int a, int b, int c) {
  levelMap(src, dst, count, a, b, c, 255);
}

uint64_t sad8(const uint8_t* a, int aStride, const uint8_t* b, int bStride, int width, int height) {
  return sumRows(a, aStride, b, bStride, width, height, 0, absolute);
}

uint64_t ssd8(const uint8_t* a, int aStride, const uint8_t* b, int bStride, int width, int height) {
  return sumRows(a, aStride, b, bStride, width, height, 0, square);
}

void nothing() {}

GradientStats gradient16(const uint16_t* block, int stride, int width, int height) {
  return gradient(block, stride, width, height);
}

void gradientRegion16(const uint16_t* region, int stride, int width, int height, int b, GradientStats* per8x8) {
  const int columns = width / 8, rows = height / 8;
  // The statistics are products of two gradients, so b bits per gradient make 2b bits here. The
  // cap of 62 keeps the shifts within 64 bits.
  const int shift = b > 0 ? std::min(2 * b, 62) : 0;
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < columns; ++x) {
      GradientStats s = gradientStats16(rowOf(region, stride, 8 * y) + 8 * x, stride, 8, 8);
      if (shift) {
        // Adds half a unit before shifting: with b = 2 the shift is 4 and the rounding 8, so 24
        // becomes 2 and -20 becomes -1.
        const int64_t round = int64_t{1} << (shift - 1);
        s = {(s.xy + round) >> shift, (s.xx + round) >> shift, (s.yy + round) >> shift};
      }
      per8x8[y * columns + x] = s;
    }
  }
}

void levelMap16(const uint16_t* src, uint16_t* dst, int count, int a, int b, int c, int maxValue) {
  levelMap(src, dst, count, a, b, c, maxValue);
}

uint64_t sad16(const uint16_t* a, int aStride, const uint16_t* b, int bStride, int width, int height, int shift) {
  // Shifts the finished total once, unlike ssd16, which shifts each row. The clamp keeps the shift
  // count defined, and a negative shift acts as 0.
  return sumRows(a, aStride, b, bStride, width, height, 0, absolute) >> std::clamp(shift, 0, 63);
}

uint64_t ssd16(const uint16_t* a, int aStride, const uint16_t* b, int bStride, int width, int height, int shift) {
  return sumRows(a, aStride, b, bStride, width, height, std::clamp(2 * shift, 0, 63), square);
}

}  // namespace wqkhevc::blockmatch
