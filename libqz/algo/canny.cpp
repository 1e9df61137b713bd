#include "libqz/algo/canny.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

namespace Algo {
namespace {

// What a sample becomes once its row has been suppressed. The plane itself
// holds these states from then on; only the rows still needed as gradient
// input keep their samples.
enum : std::uint8_t { kCandidate = 0, kNotEdge = 1, kEdge = 2 };

// tan(22.5 degrees) with 15 fraction bits.
constexpr int kTan22 = 13573;

// The Sobel gradients and squared magnitude of one row, from the rows above,
// at and below it (replicated at the picture's borders).
struct GradientRow {
  std::vector<short> dx, dy;
  std::vector<int> magnitude;  // one zero on each side, as the suppression reads them

  explicit GradientRow(int width) : dx(width), dy(width), magnitude(static_cast<std::size_t>(width) + 2, 0) {}

  int* mag() { return magnitude.data() + 1; }
  const int* mag() const { return magnitude.data() + 1; }

  void compute(const std::uint8_t* above, const std::uint8_t* row, const std::uint8_t* below, int width) {
    int* m = mag();
    for (int x = 0; x < width; ++x) {
      const int l = x > 0 ? x - 1 : 0;
      const int r = x + 1 < width ? x + 1 : width - 1;
      const int gx = (above[r] - above[l]) + 2 * (row[r] - row[l]) + (below[r] - below[l]);
      const int gy = (below[l] + 2 * below[x] + below[r]) - (above[l] + 2 * above[x] + above[r]);
      dx[static_cast<std::size_t>(x)] = static_cast<short>(gx);
      dy[static_cast<std::size_t>(x)] = static_cast<short>(gy);
      m[x] = gx * gx + gy * gy;
    }
  }

  void clear() { std::fill(magnitude.begin(), magnitude.end(), 0); }
};

// The thresholds as the squared magnitudes are compared with them.
int squaredThreshold(double threshold) {
  threshold = std::min(32767.0, threshold);
  if (threshold > 0) threshold *= threshold;
  return static_cast<int>(std::floor(threshold));
}

}  // namespace

void cannyInPlace(std::uint8_t* plane, int width, int height, double lowThreshold, double highThreshold) {
  if (width <= 0 || height <= 0) return;
  if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > UINT32_MAX) throw std::bad_alloc();
  if (lowThreshold > highThreshold) std::swap(lowThreshold, highThreshold);
  const int low = squaredThreshold(lowThreshold);
  const int high = squaredThreshold(highThreshold);
  const std::size_t stride = static_cast<std::size_t>(width);
  auto rowAt = [&](std::size_t y) { return plane + y * stride; };

  // Gradients of the rows above, at and below the one being suppressed.
  // Row y's gradient reads rows y - 1 to y + 1, and row y is overwritten by
  // its states only once the gradient of row y + 1 has been taken, so every
  // gradient reads untouched samples.
  GradientRow rows[3] = {GradientRow(width), GradientRow(width), GradientRow(width)};
  GradientRow* previous = &rows[0];
  GradientRow* current = &rows[1];
  GradientRow* next = &rows[2];
  // Positions of strong edges still to be followed; the core's pictures stay
  // far below 2^32 samples, so four bytes each.
  std::vector<std::uint32_t> strong;

  const std::size_t last = static_cast<std::size_t>(height - 1);
  auto gradientOf = [&](std::size_t y, GradientRow& out) {
    out.compute(rowAt(y == 0 ? 0 : y - 1), rowAt(y), rowAt(std::min(y + 1, last)), width);
  };

  previous->clear();
  gradientOf(0, *current);
  for (int y = 0; y < height; ++y) {
    const std::size_t yy = static_cast<std::size_t>(y);
    if (yy < last)
      gradientOf(yy + 1, *next);
    else
      next->clear();

    std::uint8_t* states = rowAt(yy);
    const int* mp = previous->mag();
    const int* ma = current->mag();
    const int* mn = next->mag();
    for (int x = 0; x < width; ++x) {
      const int m = ma[x];
      std::uint8_t state = kNotEdge;
      if (m > low) {
        const short xs = current->dx[static_cast<std::size_t>(x)];
        const short ys = current->dy[static_cast<std::size_t>(x)];
        const int ax = std::abs(xs);
        const int ay = std::abs(ys) << 15;
        const int tg22x = ax * kTan22;
        bool peak;
        if (ay < tg22x) {
          peak = m > ma[x - 1] && m >= ma[x + 1];
        } else {
          const int tg67x = tg22x + (ax << 16);
          if (ay > tg67x) {
            peak = m > mp[x] && m >= mn[x];
          } else {
            const int s = (xs ^ ys) < 0 ? -1 : 1;
            peak = m > mp[x - s] && m > mn[x + s];
          }
        }
        if (peak) {
          if (m > high) {
            state = kEdge;
            strong.push_back(static_cast<std::uint32_t>(yy * stride + static_cast<std::size_t>(x)));
          } else {
            state = kCandidate;
          }
        }
      }
      states[x] = state;
    }
    GradientRow* spent = previous;
    previous = current;
    current = next;
    next = spent;
  }

  // Hysteresis: every candidate joined to a strong edge, through other
  // candidates in any of the eight directions, is an edge.
  while (!strong.empty()) {
    const std::size_t at = strong.back();
    strong.pop_back();
    const int y = static_cast<int>(at / stride);
    const int x = static_cast<int>(at % stride);
    for (int dy = -1; dy <= 1; ++dy) {
      const int ny = y + dy;
      if (ny < 0 || ny >= height) continue;
      for (int dx = -1; dx <= 1; ++dx) {
        const int nx = x + dx;
        if ((dx == 0 && dy == 0) || nx < 0 || nx >= width) continue;
        const std::size_t n = static_cast<std::size_t>(ny) * stride + static_cast<std::size_t>(nx);
        if (plane[n] == kCandidate) {
          plane[n] = kEdge;
          strong.push_back(static_cast<std::uint32_t>(n));
        }
      }
    }
  }

  const std::size_t total = stride * static_cast<std::size_t>(height);
  for (std::size_t i = 0; i < total; ++i) plane[i] = plane[i] == kEdge ? 255 : 0;
}

}  // namespace Algo
