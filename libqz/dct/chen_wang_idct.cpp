#include "libqz/dct/chen_wang_idct.h"

#include <algorithm>

namespace qz {
namespace {

// 2048 * sqrt(2) * cos(k * pi / 16)
constexpr int kW1 = 2841;
constexpr int kW2 = 2676;
constexpr int kW3 = 2408;
constexpr int kW5 = 1609;
constexpr int kW6 = 1108;
constexpr int kW7 = 565;

// The butterflies of the two passes, written once for one value (V = int)
// and for eight lanes of values (V = Lanes): in[k] is the k-th input of the
// row or column, out[i] its i-th result before the final shift.
// rotate(sum, out) scales a sum by 181 / 256 ~ 1 / sqrt(2).

// In the row pass the values keep 11 fraction bits and are rounded to
// 3 (>> 8 by the caller).
template <typename V, typename Rotate>
[[gnu::always_inline]] inline void row_butterflies(const V in[8], V out[8], Rotate rotate) {
  V x0 = in[0] * 2048 + 128;  // rounding for the final >> 8
  V x1 = in[4] * 2048;
  V x2 = in[6], x3 = in[2], x4 = in[1], x5 = in[7], x6 = in[5], x7 = in[3];

  // Odd part, first stage.
  V x8 = kW7 * (x4 + x5);
  x4 = x8 + (kW1 - kW7) * x4;
  x5 = x8 - (kW1 + kW7) * x5;
  x8 = kW3 * (x6 + x7);
  x6 = x8 - (kW3 - kW5) * x6;
  x7 = x8 - (kW3 + kW5) * x7;

  // Second stage.
  x8 = x0 + x1;
  x0 -= x1;
  x1 = kW6 * (x3 + x2);
  x2 = x1 - (kW2 + kW6) * x2;
  x3 = x1 + (kW2 - kW6) * x3;
  x1 = x4 + x6;
  x4 -= x6;
  x6 = x5 + x7;
  x5 -= x7;

  // Third stage.
  x7 = x8 + x3;
  x8 -= x3;
  x3 = x0 + x2;
  x0 -= x2;
  const V sum = x4 + x5;
  const V difference = x4 - x5;
  rotate(sum, x2);
  rotate(difference, x4);

  out[0] = x7 + x1, out[1] = x3 + x2, out[2] = x0 + x4, out[3] = x8 + x6;
  out[4] = x8 - x6, out[5] = x0 - x4, out[6] = x3 - x2, out[7] = x7 - x1;
}

// The column pass keeps 8 fraction bits plus 3 from the rows and rounds
// with 8192 (the caller drops 14).
template <typename V, typename Rotate>
[[gnu::always_inline]] inline void column_butterflies(const V in[8], V out[8], Rotate rotate) {
  V x0 = in[0] * 256 + 8192;
  V x1 = in[4] * 256;
  V x2 = in[6], x3 = in[2], x4 = in[1], x5 = in[7], x6 = in[5], x7 = in[3];

  V x8 = kW7 * (x4 + x5) + 4;
  x4 = (x8 + (kW1 - kW7) * x4) >> 3;
  x5 = (x8 - (kW1 + kW7) * x5) >> 3;
  x8 = kW3 * (x6 + x7) + 4;
  x6 = (x8 - (kW3 - kW5) * x6) >> 3;
  x7 = (x8 - (kW3 + kW5) * x7) >> 3;

  x8 = x0 + x1;
  x0 -= x1;
  x1 = kW6 * (x3 + x2) + 4;
  x2 = (x1 - (kW2 + kW6) * x2) >> 3;
  x3 = (x1 + (kW2 - kW6) * x3) >> 3;
  x1 = x4 + x6;
  x4 -= x6;
  x6 = x5 + x7;
  x5 -= x7;

  x7 = x8 + x3;
  x8 -= x3;
  x3 = x0 + x2;
  x0 -= x2;
  const V sum = x4 + x5;
  const V difference = x4 - x5;
  rotate(sum, x2);
  rotate(difference, x4);

  out[0] = x7 + x1, out[1] = x3 + x2, out[2] = x0 + x4, out[3] = x8 + x6;
  out[4] = x8 - x6, out[5] = x0 - x4, out[6] = x3 - x2, out[7] = x7 - x1;
}

// One value at a time the product is taken in 64 bits: with corrupt
// coefficients the sum it scales can pass 2^31 / 181.
void rotate_one(int sum, int& out) { out = static_cast<int>((std::int64_t{181} * sum + 128) >> 8); }

// The row results are stored back as int16. They fit for any real JPEG
// block; corrupt input saturates instead of wrapping. A row whose AC terms
// are all 0 gives its DC times 8 everywhere, which is what the butterflies
// give it too.
void row_pass(std::int16_t* row) {
  if (!(row[1] | row[2] | row[3] | row[4] | row[5] | row[6] | row[7])) {
    const std::int16_t flat = static_cast<std::int16_t>(std::clamp(row[0] * 8, -32768, 32767));
    std::fill(row, row + 8, flat);
    return;
  }
  int in[8], out[8];
  for (int k = 0; k < 8; ++k) in[k] = row[k];
  row_butterflies(in, out, rotate_one);
  for (int i = 0; i < 8; ++i) row[i] = static_cast<std::int16_t>(std::clamp(out[i] >> 8, -32768, 32767));
}

// The column's samples go through the clipping table. A column whose AC
// terms are all 0 is flat at (DC + 32) >> 6, as the butterflies give it.
void column_pass(std::int16_t* column) {
  auto at = [column](int i) -> std::int16_t& { return column[i * 8]; };
  if (!(at(1) | at(2) | at(3) | at(4) | at(5) | at(6) | at(7))) {
    const std::int16_t flat = idct_clip((at(0) + 32) >> 6);
    for (int i = 0; i < 8; ++i) at(i) = flat;
    return;
  }
  int in[8], out[8];
  for (int k = 0; k < 8; ++k) in[k] = at(k);
  column_butterflies(in, out, rotate_one);
  for (int i = 0; i < 8; ++i) at(i) = idct_clip(out[i] >> 14);
}

// Eight lanes: the row pass over all eight rows at once (lane r holds row
// r), the column pass over all eight columns (lane c holds column c). Every
// lane computes exactly what the passes above compute for its row or
// column; only the rotation's product is taken in int, which is exact while
// its sum stays within kRotateLimit. A block that goes beyond (only corrupt
// coefficients do) is left to the passes above.
using Lanes = int __attribute__((vector_size(8 * sizeof(int))));
using UnsignedLanes = unsigned __attribute__((vector_size(8 * sizeof(int))));

constexpr int kRotateLimit = 11864549;  // 181 * s + 128 fits an int for |s| up to this

// The lanes' rotation; clears `fits` when a sum is beyond the limit.
struct RotateLanes {
  bool& fits;
  [[gnu::always_inline]] void operator()(const Lanes& sum, Lanes& out) const {
    const Lanes outside = (sum > kRotateLimit) | (sum < -kRotateLimit);
    for (int lane = 0; lane < 8; ++lane)
      if (outside[lane]) fits = false;
    // In unsigned lanes, so that a sum beyond the limit wraps instead of
    // overflowing; its block is then done one value at a time.
    out = reinterpret_cast<Lanes>(181u * reinterpret_cast<const UnsignedLanes&>(sum) + 128u) >> 8;
  }
};

// v = clamp(v, lo, hi), lane by lane.
[[gnu::always_inline]] inline void clamp_lanes(Lanes& v, int lo, int hi) {
  v = v < lo ? Lanes{} + lo : v;
  v = v > hi ? Lanes{} + hi : v;
}

}  // namespace

void idct_one_at_a_time(std::int16_t* block) {
  for (int row = 0; row < 8; ++row) row_pass(block + row * 8);
  for (int column = 0; column < 8; ++column) column_pass(block + column);
}

__attribute__((target_clones("avx2", "default"))) void idct(std::int16_t* block) {
  bool fits = true;
  const RotateLanes rotate{fits};
  Lanes lanes[8];
  for (int k = 0; k < 8; ++k)
    for (int row = 0; row < 8; ++row) lanes[k][row] = block[row * 8 + k];
  Lanes results[8];
  row_butterflies(lanes, results, rotate);
  if (!fits) return idct_one_at_a_time(block);
  // results[i][r] is result i of row r; the column pass wants row r whole.
  for (int i = 0; i < 8; ++i) {
    Lanes column = results[i] >> 8;
    clamp_lanes(column, -32768, 32767);
    for (int r = 0; r < 8; ++r) lanes[r][i] = column[r];
  }
  column_butterflies(lanes, results, rotate);
  if (!fits) return idct_one_at_a_time(block);
  // clamp(v + 128, 0, 255), which is what the clipping table holds.
  for (int r = 0; r < 8; ++r) {
    Lanes samples = (results[r] >> 14) + 128;
    clamp_lanes(samples, 0, 255);
    for (int c = 0; c < 8; ++c) block[r * 8 + c] = static_cast<std::int16_t>(samples[c]);
  }
}

}  // namespace qz
