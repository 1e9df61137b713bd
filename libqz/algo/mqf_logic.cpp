/*
 * Searches for the lowest MQF at which each tile's score still meets its target, then turns the
 * tile results into a map of blocks and the set of luma tables they need. After init, a tile takes
 * its start from initByNeighbours and its bounds from setMinMax, and update is called with i
 * counting from 0 until it reports finished. newMQF_ carries the next value to try between these
 * steps. Once the tiles are stored, smoothTiles or copySmoothedTiles must run before
 * smoothedToBlocks and fillMatrixCache, which work from their results.
 */
#include "libqz/algo/mqf_logic.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <string>

#include "libqz/algo/quality_type.h"
#include "libqz/core_log.h"

namespace Algo {
namespace {

enum LaqsplRow { A, B, C };

// start, staticMin and staticMax serve the search without laqspl_; the row, the distances and
// floor serve the one with it.
struct TypeRange {
  double start;
  double staticMin;
  double staticMax;
  LaqsplRow laqsplRow;
  double lowerDistance;
  double floor;
  double upperDistance;
};

// Indexed by the result of qualityTypeIndex, so the order of the rows matters.
constexpr TypeRange kTypeRanges[kQualityTypes] = {
    {65, 35, 95, A, 30, 15, 30}, {45, 15, 75, B, 25, 10, 30}, {40, 10, 70, C, 20, 10, 20},
    {65, 35, 95, A, 30, 15, 30}, {65, 35, 95, A, 30, 15, 30}, {65, 35, 95, A, 30, 15, 30},
    {45, 15, 75, B, 25, 10, 30}, {40, 10, 70, C, 20, 10, 20}, {40, 10, 70, C, 20, 10, 20},
};

// Start MQF by the source's coarseness: rows A to C, columns for a smallest
// dequantised luma coefficient of 1 to 8 (or more).
constexpr double kLaqsplStart[3][8] = {
    {65, 60, 50, 40, 32, 26, 22, 20},
    {45, 36, 34, 32, 30, 24, 20, 20},
    {40, 32, 26, 24, 22, 20, 15, 12},
};

// Lies below the range of real MQF values, so it cannot be taken for a search result.
constexpr double kUnsearched = -1.0;

// The upper bound wins when the bounds cross, a case in which std::clamp would be undefined.
double clampToRange(double value, double lower, double upper) { return std::min(std::max(value, lower), upper); }

}  // namespace

// A negative smqf or op_abs_min_mqf means that none was given. The history holds one entry for
// each allowed evaluation.
MqfLogic::MqfLogic(int op_quality, bool laqspl, double op_abs_min_mqf, int secant, int neighbourStep, double smqf,
                   std::int16_t minIQSymbol, int maxIterations)
    : op_quality_(qualityTypeIndex(op_quality)),
      laqspl_(laqspl),
      op_abs_min_mqf_(op_abs_min_mqf),
      secant_(secant),
      neighbourStep_(neighbourStep),
      history_(static_cast<std::size_t>(std::max(maxIterations, 0))) {
  const TypeRange& type = kTypeRanges[op_quality_];
  newMQF_ = smqf >= 0 ? smqf : type.start;
  if (laqspl_) {
    // A source without any non-zero luma coefficient (k = 0) starts as the
    // finest sources do.
    const int k = std::clamp(static_cast<int>(std::min(static_cast<double>(minIQSymbol), 8.01)), 1, 8);
    // Example: row A with a smallest coefficient of 3 starts at 50; the bounds become max(50 - 30,
    // 15) = 20 and min(50 + 30, 95) = 80.
    newMQF_ = smqf >= 0 ? smqf : kLaqsplStart[type.laqsplRow][k - 1];
    minMQF_ = op_abs_min_mqf >= 0 ? op_abs_min_mqf : std::max(newMQF_ - type.lowerDistance, type.floor);
    maxMQF_ = std::min(newMQF_ + type.upperDistance, 95.0);
  }
}

// Returns false when memory runs out. The sizes are then zero, so the bounds checks of the
// accessors turn away every index.
bool MqfLogic::init(int paddedWidth, int paddedHeight, int tilesAcross, int tilesDown) {
  tilesAcross_ = std::max(tilesAcross, 0);
  tilesDown_ = std::max(tilesDown, 0);
  blockRows_ = std::max(paddedHeight, 0) / 8 + 1;
  blockColumns_ = std::max(paddedWidth, 0) / 8 + 1;
  try {
    const std::size_t tiles = static_cast<std::size_t>(tilesAcross_) * tilesDown_;
    tiles_.assign(tiles, kUnsearched);
    smoothed_.assign(tiles, 0.0);
    blocks_.assign(static_cast<std::size_t>(blockRows_) * blockColumns_, 0.0);
  } catch (const std::bad_alloc&) {
    tilesAcross_ = tilesDown_ = blockRows_ = blockColumns_ = 0;
    return false;
  }
  return true;
}

// Takes the row first and the column second, while initByNeighbours and calcStepSize take the
// column first.
double MqfLogic::tileMqf(int n, int m) const {
  if (n < 0 || m < 0 || n >= tilesDown_ || m >= tilesAcross_) return kUnsearched;
  return tiles_[static_cast<std::size_t>(n) * tilesAcross_ + m];
}

void MqfLogic::setTileMqf(int n, int m, double mqf) {
  if (n < 0 || m < 0 || n >= tilesDown_ || m >= tilesAcross_) return;
  tiles_[static_cast<std::size_t>(n) * tilesAcross_ + m] = mqf;
}

// Outside the map the answer is 0, not the -1 that tileMqf gives.
double MqfLogic::blockMqf(int by, int bx) const {
  if (by < 0 || bx < 0 || by >= blockRows_ || bx >= blockColumns_) return 0;
  return blocks_[static_cast<std::size_t>(by) * blockColumns_ + bx];
}

// The upper and left tiles must already hold their results, or the -1 mark would enter the start
// value. The first tile has neither and keeps newMQF_ as it is.
void MqfLogic::initByNeighbours(int m, int n) {
  if (m < 0 || n < 0 || m >= tilesAcross_ || n >= tilesDown_) return;
  if (m > 0 && n > 0) {
    const double upper = tileMqf(n - 1, m);
    const double left = tileMqf(n, m - 1);
    // Example: 50 above and 61 to the left give 55.5, rounded to 56; with neighbourStep_ set the
    // first step is then at least 5.5.
    newMQF_ = std::round((upper + left) / 2);  // halves away from zero
    if (neighbourStep_) firstStepSize_ = std::max(firstStepSize_, std::abs(upper - left) / 2);
  } else if (n > 0) {
    newMQF_ = tileMqf(n - 1, m);
  } else if (m > 0) {
    newMQF_ = tileMqf(n, m - 1);
  }
}

// With laqspl_ the first step size is left alone, so what calcStepSize learned carries over to the
// next tile; without it each tile starts again at 8.
void MqfLogic::setMinMax() {
  if (laqspl_) {
    tileStart_ = newMQF_;
    lower_ = minMQFstatic_ = minMQF_;
    upper_ = maxMQFstatic_ = maxMQF_;
    return;
  }
  const TypeRange& type = kTypeRanges[op_quality_];
  lower_ = op_abs_min_mqf_ >= 0 ? op_abs_min_mqf_ : type.staticMin;
  upper_ = type.staticMax;
  minMQFstatic_ = lower_;
  maxMQFstatic_ = upper_;
  firstStepSize_ = 8.0;
}

// Only the first i entries belong to the current tile; later ones may be left from an earlier
// tile.
bool MqfLogic::visited(double mqf, int i) const {
  const int count = std::min(i, static_cast<int>(history_.size()));
  for (int j = 0; j < count; ++j)
    if (std::abs(history_[j].mqf - mqf) < 0.01) return true;
  return false;
}

// A score below the target calls for a higher MQF. Without secant_ the search halves the remaining
// interval but moves by at most 8: at 65 within 35 to 95, a low score makes 65 the lower bound and
// 73 the next try.
void MqfLogic::update(double score, double target, double tolerance, int i, double& mqf, int& finished) {
  finished = 0;
  historyCount_ = i;
  if (secant_) {
    const bool last = i == static_cast<int>(history_.size()) - 1;
    seqantUpdate(mqf, score, i, last, target, tolerance, finished);
    // On finishing, the caller's mqf becomes the chosen value, which may come from an earlier
    // evaluation.
    if (finished) mqf = newMQF_;
  } else if (upper_ - lower_ < 0.1 || std::abs(score - target) < tolerance) {
    finished = 1;
    newMQF_ = mqf;
  } else if (score < target) {
    lower_ = mqf;
    newMQF_ = mqf + std::min((upper_ - mqf) / 2, 8.0);
  } else {
    upper_ = mqf;
    newMQF_ = mqf - std::min((mqf - lower_) / 2, 8.0);
  }
  // Stored only after the step is chosen, so the secant methods get the current point as arguments
  // and read just the earlier ones from the history.
  if (i >= 0 && i < static_cast<int>(history_.size())) history_[i] = {mqf, score};
}

// Gives 100 when no point, the current one included, scored above the target.
double MqfLogic::smallestPassing(double mqf, double score, int i, double target) const {
  double smallest = 100;
  bool found = false;
  const int count = std::min(i, static_cast<int>(history_.size()));
  for (int j = 0; j < count; ++j)
    if (history_[j].score > target && (!found || history_[j].mqf < smallest)) {
      smallest = history_[j].mqf;
      found = true;
    }
  if (score > target && (!found || mqf < smallest)) smallest = mqf;
  return smallest;
}

void MqfLogic::seqantUpdate(double mqf, double score, int i, bool last, double target, double tolerance,
                            int& finished) {
  if (std::abs(score - target) < tolerance) {
    finished = 1;
    newMQF_ = mqf;
    return;
  }
  if (last) {
    // Out of evaluations: the coarsest value known to pass, else the source.
    finished = 1;
    newMQF_ = smallestPassing(mqf, score, i, target);
    return;
  }
  if (i == 0) {
    newMQF_ = score < target ? mqf + firstStepSize_ : mqf - firstStepSize_;
  } else {
    seqantUpdateIter(mqf, score, i, target, finished);
    if (finished) return;
  }
  // Only a value still to be tried is clamped; the finishing paths return before this.
  newMQF_ = clampToRange(newMQF_, lower_, upper_);
}

void MqfLogic::seqantUpdateIter(double mqf, double score, int i, double target, int& finished) {
  const int count = std::min(i, static_cast<int>(history_.size()));
  bool allAbove = score > target;
  bool allBelow = score < target;
  double lowest = mqf;
  double highest = mqf;
  for (int j = 0; j < count; ++j) {
    allAbove = allAbove && history_[j].score > target;
    allBelow = allBelow && history_[j].score < target;
    lowest = std::min(lowest, history_[j].mqf);
    highest = std::max(highest, history_[j].mqf);
  }
  // With every point on one side there is nothing to interpolate, so the search goes 4 past the
  // outermost point tried.
  if (allAbove) {
    newMQF_ = lowest - 4;
    return;
  }
  if (allBelow) {
    newMQF_ = highest + 4;
    return;
  }

  // Bracket the target between the latest point below it (a) and the latest
  // point above it (b).
  double a = -1, ea = -1, b = -1, eb = -1;
  bool haveA = false, haveB = false;
  if (score < target) {
    a = mqf, ea = score - target, haveA = true;
  }
  if (score > target) {
    b = mqf, eb = score - target, haveB = true;
  }
  // The current point already fills one side; walking backwards finds the latest point for the
  // other.
  for (int j = count - 1; j >= 0 && !(haveA && haveB); --j) {
    if (!haveA && history_[j].score < target) a = history_[j].mqf, ea = history_[j].score - target, haveA = true;
    if (!haveB && history_[j].score > target) b = history_[j].mqf, eb = history_[j].score - target, haveB = true;
  }
  if (!haveA || !haveB) qz::qzlib_log_msg(qz::kLogDebug, "mqf search: no bracket around the target\n");

  // The bracket is too narrow for another try to pay off, so the lowest passing value is taken.
  if (std::abs(a - b) < (neighbourStep_ ? 0.5 : 0.1)) {
    finished = 1;
    newMQF_ = smallestPassing(mqf, score, i, target);
    return;
  }
  // Straight line through both errors: a = 50 with error -2 and b = 58 with error 6 give (300 +
  // 116) / 8 = 52.
  double next = (eb * a - ea * b) / (eb - ea);
  // Falls back to the midpoint when the line gives no usable value, or one so near the point just
  // tried that it would tell little new.
  if (!std::isfinite(next) || next < std::min(a, b) || next > std::max(a, b) ||
      std::abs(next - mqf) < (neighbourStep_ ? 1.0 : 0.5))
    next = (a + b) / 2;
  newMQF_ = next;
}

void MqfLogic::calcStepSize(int m, int n, int evaluations, double mqf) {
  // An exact match means the search ended where it started, so the predicted start earns more
  // confidence and the step stays.
  if (mqf == tileStart_) {
    LAQconfidence_ = std::min(LAQconfidence_ + 0.1, 0.9);
    return;
  }
  // The first tile had no neighbours to start from, so its step is halved for the tiles that
  // follow.
  if (m + n == 0) {
    firstStepSize_ /= 2;
  } else if (evaluations >= 3) {
    const double distance = std::abs(tileStart_ - mqf);
    const double confidence = std::max(LAQconfidence_, 0.5);
    // Example: with step 8 and confidence 0.5, a result 5 away shrinks the step to 4, and one 12
    // away widens it to 16.
    if (distance <= firstStepSize_ + 0.000002)
      firstStepSize_ *= confidence;
    else
      firstStepSize_ /= confidence;
  }
  LAQconfidence_ = std::max(LAQconfidence_ - 0.1, 0.1);
}

void MqfLogic::setLastTileRowCol() {
  const int W = tilesAcross_;
  const int H = tilesDown_;
  auto at = [this, W](int n, int m) -> double& { return tiles_[static_cast<std::size_t>(n) * W + m]; };
  // The corner goes first so that it can take its left neighbour's value; the row loop below would
  // copy only from above.
  if (H >= 2 && W >= 2 && at(H - 1, W - 1) == kUnsearched) {
    if (at(H - 1, W - 2) != kUnsearched)
      at(H - 1, W - 1) = at(H - 1, W - 2);
    else if (at(H - 2, W - 1) != kUnsearched)
      at(H - 1, W - 1) = at(H - 2, W - 1);
  }
  if (H >= 2)
    for (int m = 0; m < W; ++m)
      if (at(H - 1, m) == kUnsearched) at(H - 1, m) = at(H - 2, m);
  // Runs after the bottom row is filled, so a corner still unsearched can take its value from
  // there.
  if (W >= 2)
    for (int n = 0; n < H; ++n)
      if (at(n, W - 1) == kUnsearched) at(n, W - 1) = at(n, W - 2);
}

void MqfLogic::smoothTiles(double maxMqf) {
  const int W = tilesAcross_;
  const int H = tilesDown_;
  auto at = [this, W, H](int n, int m) {
    return n >= 0 && m >= 0 && n < H && m < W ? tiles_[static_cast<std::size_t>(n) * W + m] : 0.0;
  };
  // No tile stays more than 4 below a neighbour, nor 12 below the finest tile.
  for (int n = 0; n < H; ++n)
    for (int m = 0; m < W; ++m) {
      // Neighbours are read from the unsmoothed tiles, so the order of the loop does not matter
      // and a raise does not spread: 70, 60, 50 in a row with a maximum of 70 become 70, 66, 58.
      const double neighbours = std::max({at(n - 1, m), at(n + 1, m), at(n, m - 1), at(n, m + 1)});
      smoothed_[static_cast<std::size_t>(n) * W + m] = std::max({at(n, m), neighbours - 4, maxMqf - 12});
    }
  cacheMatrixKeys();
}

// Takes the place of smoothTiles when the tile values are to be used unchanged.
void MqfLogic::copySmoothedTiles() {
  smoothed_ = tiles_;
  cacheMatrixKeys();
}

void MqfLogic::cacheMatrixKeys() {
  // Equal values share one table, and a value already present keeps its entry.
  for (double mqf : smoothed_) matrices_.try_emplace(mqf, QuantTable{});
}

void MqfLogic::smoothedToBlocks(int widthInBlocks, int heightInBlocks, int tileSize) {
  if (tileSize <= 0 || tilesAcross_ == 0 || tilesDown_ == 0) return;
  // The block and tile maps are held to their own sizes: the luma blocks can
  // reach a little past the image the tiles were cut from.
  const int rows = std::min(heightInBlocks, blockRows_);
  const int columns = std::min(widthInBlocks, blockColumns_);
  for (int by = 0; by < rows; ++by) {
    // A block belongs to the tile holding its first pixel row: with tiles of 64, block row 9
    // starts at pixel 72, in tile row 1. Rows past the last tile use that tile.
    const int n = static_cast<int>(std::min<long>(static_cast<long>(by) * 8 / tileSize, tilesDown_ - 1));
    for (int bx = 0; bx < columns; ++bx) {
      const int m = static_cast<int>(std::min<long>(static_cast<long>(bx) * 8 / tileSize, tilesAcross_ - 1));
      blocks_[static_cast<std::size_t>(by) * blockColumns_ + bx] = smoothed_[static_cast<std::size_t>(n) * tilesAcross_ + m];
    }
  }
}

void MqfLogic::fillMatrixCache(const LumaTableFn& lumaTable) {
  // Refills each cached table, including those from earlier calls.
  for (auto& [mqf, table] : matrices_) lumaTable(mqf, table);
}

// The lookup needs the exact double that was cached, as blockMqf returns it after
// smoothedToBlocks; other values give null.
const MqfLogic::QuantTable* MqfLogic::lumaTableFor(double mqf) const {
  const auto it = matrices_.find(mqf);
  return it == matrices_.end() ? nullptr : &it->second;
}

void MqfLogic::printTiles(const std::vector<double>& map) const {
  if (tilesAcross_ == 0) return;
  // Stops before a row that the given map does not fully cover.
  for (int n = 0; n < tilesDown_ && static_cast<std::size_t>(n + 1) * tilesAcross_ <= map.size(); ++n) {
    std::string line;
    for (int m = 0; m < tilesAcross_; ++m) {
      char value[16];
      std::snprintf(value, sizeof value, " %5.1f", map[static_cast<std::size_t>(n) * tilesAcross_ + m]);
      line += value;
    }
    qz::qzlib_log_msg(qz::kLogDebug, "%s\n", line.c_str());
  }
}

}  // namespace Algo
