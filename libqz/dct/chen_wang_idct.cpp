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

// 181 / 256 ~ 1 / sqrt(2). The product is taken in 64 bits: with corrupt
// coefficients the sum it scales can pass 2^31 / 181.
inline int rotate_half(int a, int b) { return static_cast<int>((std::int64_t{181} * (a + b) + 128) >> 8); }

// In the row pass the values keep 11 fraction bits and are rounded to
// 3 (>> 8); the row results are stored back as int16. They fit for any real
// JPEG block; corrupt input saturates instead of wrapping.
void row_pass(std::int16_t* row) {
  if (!(row[1] | row[2] | row[3] | row[4] | row[5] | row[6] | row[7])) {
    const std::int16_t flat = static_cast<std::int16_t>(std::clamp(row[0] * 8, -32768, 32767));
    std::fill(row, row + 8, flat);
    return;
  }
  int x0 = (row[0] * 2048) + 128;  // rounding for the final >> 8
  int x1 = row[4] * 2048;
  int x2 = row[6], x3 = row[2], x4 = row[1], x5 = row[7], x6 = row[5], x7 = row[3];

  // Odd part, first stage.
  int x8 = kW7 * (x4 + x5);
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
  x2 = rotate_half(x4, x5);
  x4 = rotate_half(x4, -x5);

  const int out[8] = {x7 + x1, x3 + x2, x0 + x4, x8 + x6, x8 - x6, x0 - x4, x3 - x2, x7 - x1};
  for (int i = 0; i < 8; ++i) row[i] = static_cast<std::int16_t>(std::clamp(out[i] >> 8, -32768, 32767));
}

// The column pass keeps 8 fraction bits plus 3 from the rows, rounds with
// 8192 and drops 14, then clips through the table.
void column_pass(std::int16_t* column) {
  auto at = [column](int i) -> std::int16_t& { return column[i * 8]; };
  if (!(at(1) | at(2) | at(3) | at(4) | at(5) | at(6) | at(7))) {
    const std::int16_t flat = idct_clip((at(0) + 32) >> 6);
    for (int i = 0; i < 8; ++i) at(i) = flat;
    return;
  }
  int x0 = (at(0) * 256) + 8192;
  int x1 = at(4) * 256;
  int x2 = at(6), x3 = at(2), x4 = at(1), x5 = at(7), x6 = at(5), x7 = at(3);

  int x8 = kW7 * (x4 + x5) + 4;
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
  x2 = rotate_half(x4, x5);
  x4 = rotate_half(x4, -x5);

  const int out[8] = {x7 + x1, x3 + x2, x0 + x4, x8 + x6, x8 - x6, x0 - x4, x3 - x2, x7 - x1};
  for (int i = 0; i < 8; ++i) at(i) = idct_clip(out[i] >> 14);
}

}  // namespace

void idct(std::int16_t* block) {
  for (int row = 0; row < 8; ++row) row_pass(block + row * 8);
  for (int column = 0; column < 8; ++column) column_pass(block + column);
}

}  // namespace qz
