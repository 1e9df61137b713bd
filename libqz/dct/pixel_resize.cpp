/*
 * Resizes 8-bit planes directly on their samples, either by averaging neighbouring pairs or by
 * weighting up to four samples around a computed position. Both functions reject null planes and
 * sizes below 1 before writing, then build the output row by row from a top and a bottom source
 * row. Source and destination must be separate planes, since source rows are read again after
 * output has been written.
 */
#include "libqz/dct/pixel_resize.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>
#include <vector>

namespace qz {
namespace {

bool usable(const std::uint8_t* dst, const std::uint8_t* src, int src_w, int src_h, int dst_w, int dst_h) {
  return dst && src && src_w >= 1 && src_h >= 1 && dst_w >= 1 && dst_h >= 1;
}

// True for ratios from 1.5 up to but not including 2.5: 5 to 3 counts as halving, 5 to 2 does not.
bool halves(int src, int dst) { return static_cast<int>(static_cast<double>(src) / dst + 0.5) == 2; }

// The two source positions (0-based) and the weight of the second one.
struct Tap {
  int first;
  int second;
  double weight;
};

// Halving 8 to 4, position 1 maps to 1.5 and blends samples 0 and 1 equally. Reducing 16 to 4, it
// maps to exactly 2, where the forced 0.5 blends samples 1 and 2, the middle of the first four,
// instead of taking one alone.
Tap bilinear_tap(int out_position, int src_size, int dst_size) {
  const double s = static_cast<double>(src_size) / dst_size;
  const double coordinate = s * (out_position - 1) + 1 + (s == 1 ? 0 : s / 4);
  const double whole = std::floor(coordinate);
  double fraction = coordinate - whole;
  if (s > 1 && fraction == 0) fraction = 0.5;
  const int p = std::clamp(static_cast<int>(std::min(whole, static_cast<double>(src_size))), 1, src_size);
  // At the far edge both indices name the last sample, so the weight has no effect there.
  return {p - 1, std::min(p + 1, src_size) - 1, fraction};
}

}  // namespace

int BL_x2_color_component(std::uint8_t* dst, const std::uint8_t* src, int src_w, int src_h, int dst_w, int dst_h) {
  if (!usable(dst, src, src_w, src_h, dst_w, dst_h)) return -1;
  const bool pair_rows = halves(src_h, dst_h);
  const bool pair_cols = halves(src_w, dst_w);
  for (int i = 0; i < dst_h; ++i) {
    // The clamps matter for odd sizes: going from 5 rows to 3, the last output row would pair rows
    // 4 and 5, and uses row 4 twice.
    const int row0 = std::min(pair_rows ? 2 * i : i, src_h - 1);
    const int row1 = pair_rows ? std::min(2 * i + 1, src_h - 1) : row0;
    const std::uint8_t* top = src + static_cast<std::ptrdiff_t>(row0) * src_w;
    const std::uint8_t* bottom = src + static_cast<std::ptrdiff_t>(row1) * src_w;
    std::uint8_t* out = dst + static_cast<std::ptrdiff_t>(i) * dst_w;
    for (int j = 0; j < dst_w; ++j) {
      const int col0 = std::min(pair_cols ? 2 * j : j, src_w - 1);
      const int col1 = pair_cols ? std::min(2 * j + 1, src_w - 1) : col0;
      // 1, 2 or 4 samples; the pairs that are not averaged repeat one sample.
      const int count = (pair_rows ? 2 : 1) * (pair_cols ? 2 : 1);
      int sum = top[col0];
      if (pair_cols) sum += top[col1];
      if (pair_rows) sum += pair_cols ? bottom[col0] + bottom[col1] : bottom[col0];
      // Adding half the count rounds halves up: four samples summing to 10 give (10 + 2) / 4 = 3,
      // while a count of 1 adds nothing.
      out[j] = static_cast<std::uint8_t>(std::min((sum + count / 2) / count, 255));
    }
  }
  return 0;
}

int bilinear_resize(std::uint8_t* dst, const std::uint8_t* src, int src_w, int src_h, int dst_w, int dst_h) {
  if (!usable(dst, src, src_w, src_h, dst_w, dst_h)) return -1;
  std::vector<Tap> columns;
  try {
    columns.resize(static_cast<std::size_t>(dst_w));
  } catch (const std::bad_alloc&) {
    return -1;
  }
  // Column taps are the same for each output row, so they are worked out once; a row tap is needed
  // for one row only.
  for (int r = 0; r < dst_w; ++r) columns[static_cast<std::size_t>(r)] = bilinear_tap(r + 1, src_w, dst_w);
  for (int e = 0; e < dst_h; ++e) {
    const Tap row = bilinear_tap(e + 1, src_h, dst_h);
    const std::uint8_t* top = src + static_cast<std::ptrdiff_t>(row.first) * src_w;
    const std::uint8_t* bottom = src + static_cast<std::ptrdiff_t>(row.second) * src_w;
    std::uint8_t* out = dst + static_cast<std::ptrdiff_t>(e) * dst_w;
    for (int r = 0; r < dst_w; ++r) {
      const Tap& col = columns[static_cast<std::size_t>(r)];
      const double upper = (1 - col.weight) * top[col.first] + col.weight * top[col.second];
      const double lower = (1 - col.weight) * bottom[col.first] + col.weight * bottom[col.second];
      // Blending across first and then down gives each of the four samples the product of its row
      // and column weights.
      const double value = (1 - row.weight) * upper + row.weight * lower;
      out[r] = static_cast<std::uint8_t>(std::min(std::floor(value + 0.5), 255.0));
    }
  }
  return 0;
}

}  // namespace qz
