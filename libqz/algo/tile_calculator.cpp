/*
 * Compares a requantised tile with its source and multiplies three damage terms into one score.
 * calc must run calcMean first, because it fills the differences and sub-block PSNRs that
 * calcBlockiness and calcPsnr read; calcVariances follows calcPsnr, since its limits depend on the
 * PSNR term. These buffers belong to the calculator and are overwritten by the next calc, so one
 * object cannot score two tiles at the same time. Edge, gradient, synthetic and variance contexts
 * are optional, and a fallback is used where one is absent.
 */
#include "libqz/algo/tile_calculator.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "libqz/algo/edge.h"
#include "libqz/algo/gradient.h"
#include "libqz/algo/synthetic_classifier.h"
#include "libqz/algo/variance.h"

namespace Algo {
namespace {

// A sample error is at most 255, so with 256 on top the result stays above 0. A mean squared error
// of 4 gives 20 * log10(128), about 42.1.
double psnr(double squaredError, double samples) { return 20 * std::log10(256 / std::sqrt(squaredError / samples)); }

}  // namespace

TileCalculator::TileCalculator(int tileWidth, int tileHeight)
    : diff_(static_cast<std::size_t>(std::max(tileWidth, 0)) * std::max(tileHeight, 0)) {}

double TileCalculator::calc(const Tile& tile, const std::uint8_t* requantised) {
  const std::size_t samples = static_cast<std::size_t>(tile.width()) * tile.height();
  if (diff_.size() < samples) diff_.resize(samples);

  const long long totalError = calcMean(tile, requantised);
  // Leaves before a zero error reaches psnr, and resets the terms so that terms() does not report
  // the previous tile.
  if (totalError == 0) {
    terms_ = Terms{};
    return 1.0;
  }
  terms_.blockiness = calcBlockiness(tile);
  terms_.psnr = calcPsnr(tile, totalError);
  terms_.texture = calcVariances(tile, requantised, terms_.psnr);
  // Terms of 0.96, 0.81 and 0.64 give 0.96 * 0.729 * 0.8, about 0.56.
  return terms_.blockiness * std::pow(terms_.psnr, 1.5) * std::sqrt(terms_.texture);
}

// Stores the differences and the PSNR of each of the 4 x 4 sub-blocks;
// returns the tile's total squared error.
long long TileCalculator::calcMean(const Tile& tile, const std::uint8_t* requantised) {
  const int w = tile.width();
  const int h = tile.height();
  const int bw = w / 4;
  const int bh = h / 4;
  const std::uint8_t* source = tile.origY();
  const int stride = tile.stride();
  long long subError[16] = {};
  long long total = 0;
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* s = source + static_cast<std::ptrdiff_t>(y) * stride;
    const std::uint8_t* q = requantised + static_cast<std::ptrdiff_t>(y) * w;
    std::int16_t* d = diff_.data() + static_cast<std::ptrdiff_t>(y) * w;
    for (int x = 0; x < w; ++x) d[x] = static_cast<std::int16_t>(s[x] - q[x]);
    // Rows past four whole sub-blocks, such as 32 and 33 of a 34-row tile, get sy = 4: they add to
    // the total but to no sub-block, like the leftover columns below.
    const int sy = bh > 0 ? y / bh : 4;
    for (int sx = 0; sx < 4; ++sx) {
      long long error = 0;
      for (int x = sx * bw; x < (sx + 1) * bw; ++x) error += d[x] * d[x];
      if (sy < 4) subError[sy * 4 + sx] += error;
      total += error;
    }
    for (int x = 4 * bw; x < w; ++x) total += d[x] * d[x];
  }

  subBlocks_ = bw > 0 && bh > 0 ? 16 : 0;
  minPsnr_ = 100000;
  for (int k = 0; k < subBlocks_; ++k) {
    // An unchanged sub-block gets 1000 instead of infinity, far above the 47.5 cutoff in calcPsnr.
    // With no sub-blocks minPsnr_ stays at 100000, which calcPsnr caps to a term of 1.
    subPsnr_[k] = subError[k] == 0 ? 1000 : psnr(static_cast<double>(subError[k]), static_cast<double>(bw) * bh);
    minPsnr_ = std::min(minPsnr_, subPsnr_[k]);
  }
  return total;
}

// 1 minus the share of block-border positions where the error jumps more than
// its slope on either side (m times); m is lower on gradients, where even a
// small jump shows as a band.
double TileCalculator::calcBlockiness(const Tile& tile) const {
  const int w = tile.width();
  const int h = tile.height();
  double m = 1.5;
  const Gradient::Context* gradient = tile.findContext<Gradient::Context>();
  if (gradient && gradient->value > 0) m = (1 - gradient->value) * 0.4 + 1.1;

  const std::int16_t* d = diff_.data();
  // The border lies between first and second. With m = 1.5, errors 0, 1 | 6, 7 count, since 1.5 *
  // (1 + 1) = 3 is less than 5; errors 0, 2 | 5, 7 do not, since 6 is not less than 3.
  auto jumps = [m](int before, int first, int second, int after) {
    return m * (std::abs(first - before) + std::abs(after - second)) < std::abs(second - first);
  };
  long long count = 0;
  for (int l = 7; l < h - 1 && l + 2 < h; l += 8) {
    const std::int16_t* r0 = d + static_cast<std::ptrdiff_t>(l - 1) * w;
    const std::int16_t* r1 = r0 + w;
    const std::int16_t* r2 = r1 + w;
    const std::int16_t* r3 = r2 + w;
    for (int x = 0; x < w; ++x) count += jumps(r0[x], r1[x], r2[x], r3[x]);
  }
  for (int y = 0; y < h; ++y) {
    const std::int16_t* row = d + static_cast<std::ptrdiff_t>(y) * w;
    for (int l = 7; l < w - 1 && l + 2 < w; l += 8) count += jumps(row[l - 1], row[l], row[l + 1], row[l + 2]);
  }
  // A 32x32 tile has borders after rows 7, 15 and 23, and (32 - 1) / 8 = 3. Rows and columns
  // together make 192 positions, so 48 jumps give 0.75.
  const long long positions = static_cast<long long>((h - 1) / 8) * w + static_cast<long long>((w - 1) / 8) * h;
  return positions > 0 ? 1 - static_cast<double>(count) / static_cast<double>(positions) : 1.0;
}

double TileCalculator::calcPsnr(const Tile& tile, long long totalError) const {
  const int w = tile.width();
  const int h = tile.height();
  double x;
  const Edge::Context* edges = tile.picture().findContext<Edge::Context>();
  const SyntheticClassifier::Context* synthetic = tile.findContext<SyntheticClassifier::Context>();
  if (edges && edges->map) {
    // Error in the 3x3 neighbourhood of every edge sample inside the tile.
    long long error = 0;
    long long onEdge = 0;
    // Stops one sample short of both the tile and the edge map, so the 3x3 window stays inside
    // diff_ and edgeRow inside the map.
    const int rows = std::min(h - 1, edges->height - tile.y() - 1);
    const int columns = std::min(w - 1, edges->width - tile.x() - 1);
    for (int r = 1; r < rows; ++r) {
      const std::uint8_t* edgeRow = edges->map.get() + static_cast<std::ptrdiff_t>(tile.y() + r) * edges->width + tile.x();
      for (int c = 1; c < columns; ++c) {
        if (!edgeRow[c]) continue;
        ++onEdge;
        for (int dy = -1; dy <= 1; ++dy) {
          const std::int16_t* d = diff_.data() + static_cast<std::ptrdiff_t>(r + dy) * w + c;
          // A sample beside several edge samples is added once for each, which matches the divisor
          // of 9 per edge sample.
          error += d[-1] * d[-1] + d[0] * d[0] + d[1] * d[1];
        }
      }
    }
    x = onEdge ? psnr(static_cast<double>(error), 9.0 * static_cast<double>(onEdge)) : 100;
  } else if (synthetic && synthetic->STP) {
    // Synthetic content: the worst sub-blocks decide.
    const double p = minPsnr_;
    // If the worst sub-block has 18, the cutoff is 45. With 18, 30 and 42 below it, their mean is
    // 30 and x = (30 + 18) / 2 = 24, a term of 0.48. The worst one is itself below the cutoff
    // here, so count is never 0.
    const double c = std::min(2.5 * p, 47.5);
    x = p;
    if (p < c) {
      double sum = 0;
      int count = 0;
      for (int k = 0; k < subBlocks_; ++k)
        if (subPsnr_[k] < c) {
          sum += subPsnr_[k];
          ++count;
        }
      x = (sum / count + p) / 2;
    }
  } else {
    x = psnr(static_cast<double>(totalError), static_cast<double>(w) * h);
  }
  return x > 50 ? 1.0 : x / 50;
}

// The share of 4x4 blocks whose deviation stayed close to the source's.
double TileCalculator::calcVariances(const Tile& tile, const std::uint8_t* requantised, double psnrTerm) const {
  const int w = tile.width();
  const int across = w / BL_SIZE;
  const int down = tile.height() / BL_SIZE;
  if (across == 0 || down == 0) return 1.0;
  const Variance::Context* map = tile.picture().findContext<Variance::Context>();
  // The map serves only when it covers every block of the tile; otherwise the source deviation is
  // computed block by block.
  const bool mapCovers = map && map->data() && tile.y() / BL_SIZE + down <= map->rows() &&
                         tile.x() / BL_SIZE + across <= map->columns();
  const double lo = psnrTerm > 0.9 ? 0.6 : 0.8;
  const double hi = psnrTerm > 0.9 ? 1.4 : 1.1;
  long counted = 0;
  for (int row = 0; row < down; ++row)
    for (int column = 0; column < across; ++column) {
      const double after =
          Variance::calc(requantised + static_cast<std::ptrdiff_t>(row) * BL_SIZE * w + column * BL_SIZE, BL_SIZE, w);
      const double before =
          mapCovers ? (*map)(tile, row, column)
                    : Variance::calc(tile.origY() + static_cast<std::ptrdiff_t>(row) * BL_SIZE * tile.stride() +
                                         column * BL_SIZE,
                                     BL_SIZE, tile.stride());
      // The small constant keeps flat blocks from dividing by zero: two flat blocks give 1 and
      // count, while a flat source block that gains a deviation of 0.5 gives about 5001 and does
      // not.
      const double r = (after + 0.0001) / (before + 0.0001);
      if (lo < r && r < hi) ++counted;
    }
  return static_cast<double>(counted) / (static_cast<double>(down) * across);
}

}  // namespace Algo
