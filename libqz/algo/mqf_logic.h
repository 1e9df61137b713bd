// Bookkeeping of the per-tile quality search. MQF is a quality factor on the
// IJG scale (higher is finer; 100 keeps the source table). For each tile this
// proposes a start value, keeps the search range, turns each score into the
// next MQF to try until the score is close enough to the tile's target, and
// keeps the chosen value in a map of tiles. After the last tile it repairs the
// map's last row and column, smooths it, spreads it over the 8x8 luma blocks,
// and caches one luma quantisation table per distinct MQF.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace Algo {

class MqfLogic {
 public:
  using QuantTable = std::array<int, 64>;  // natural (row-major) order
  // Fills the luma table for an MQF; the requantisation supplies it.
  using LumaTableFn = std::function<void(double mqf, QuantTable& table)>;

  // smqf: the start MQF when 0 or more; op_abs_min_mqf: lower bound of the
  // search when 0 or more; minIQSymbol: the smallest non-zero dequantised luma
  // coefficient of the source (0 when there is none).
  MqfLogic(int op_quality, bool laqspl, double op_abs_min_mqf, int secant, int neighbourStep, double smqf,
           std::int16_t minIQSymbol, int maxIterations);

  // Sizes the tile, smoothed and block maps; false when memory runs out.
  bool init(int paddedWidth, int paddedHeight, int tilesAcross, int tilesDown);

  // Start value of tile (column m, row n) from the tile above and the one to
  // its left, as stored (unsearched tiles hold -1).
  void initByNeighbours(int m, int n);
  // The search range of the next tile.
  void setMinMax();
  // Whether one of the first i evaluations of this tile tried mqf (within 0.01).
  bool visited(double mqf, int i) const;
  // Records evaluation i (mqf, score) and decides: finished is set to 1 when
  // the tile is done, mqf then holding the chosen value; otherwise newMQF()
  // is the next candidate.
  void update(double score, double target, double tolerance, int i, double& mqf, int& finished);
  // Adapts the first step of the next tiles (start and range from the source).
  void calcStepSize(int m, int n, int evaluations, double mqf);

  void setLastTileRowCol();
  void smoothTiles(double maxMqf);
  void copySmoothedTiles();
  void smoothedToBlocks(int widthInBlocks, int heightInBlocks, int tileSize);
  // Computes the luma table of every MQF in the cache.
  void fillMatrixCache(const LumaTableFn& lumaTable);
  // The cached luma table of a block MQF, or null when that MQF is not cached.
  const QuantTable* lumaTableFor(double mqf) const;
  // Writes a map to the core log (debugging).
  void printTiles(const std::vector<double>& map) const;

  double newMQF() const { return newMQF_; }
  void setNewMQF(double mqf) { newMQF_ = mqf; }
  double minMQF() const { return minMQF_; }
  double maxMQF() const { return maxMQF_; }
  double lowerBound() const { return lower_; }
  double upperBound() const { return upper_; }
  double minMQFstatic() const { return minMQFstatic_; }
  double maxMQFstatic() const { return maxMQFstatic_; }
  double firstStepSize() const { return firstStepSize_; }
  double LAQconfidence() const { return LAQconfidence_; }

  int tilesAcross() const { return tilesAcross_; }
  int tilesDown() const { return tilesDown_; }
  // Tile maps, tilesDown() rows of tilesAcross() entries; -1 = not searched.
  double tileMqf(int n, int m) const;
  void setTileMqf(int n, int m, double mqf);
  const std::vector<double>& tiles() const { return tiles_; }
  const std::vector<double>& smoothedTiles() const { return smoothed_; }
  // Block map: blockRows() rows of blockColumns() entries.
  double blockMqf(int by, int bx) const;
  int blockRows() const { return blockRows_; }
  int blockColumns() const { return blockColumns_; }
  const std::map<double, QuantTable>& matrixCache() const { return matrices_; }

 private:
  struct Evaluation {
    double mqf = 0;
    double score = 0;
  };

  void seqantUpdate(double mqf, double score, int i, bool last, double target, double tolerance, int& finished);
  void seqantUpdateIter(double mqf, double score, int i, double target, int& finished);
  // The smallest MQF tried so far (the first i entries and the current one)
  // whose score beat the target; 100 when none did.
  double smallestPassing(double mqf, double score, int i, double target) const;
  void cacheMatrixKeys();

  int op_quality_;
  bool laqspl_;
  double op_abs_min_mqf_;
  int secant_;
  int neighbourStep_;
  int tilesAcross_ = 0;
  int tilesDown_ = 0;
  double minMQF_ = 0;
  double maxMQF_ = 0;
  double newMQF_ = 0;
  double tileStart_ = 0;
  double LAQconfidence_ = 0.5;
  double firstStepSize_ = 8.0;
  double lower_ = 0;
  double upper_ = 0;
  double minMQFstatic_ = 0;
  double maxMQFstatic_ = 0;
  int historyCount_ = 0;
  std::vector<Evaluation> history_;
  std::vector<double> tiles_;
  std::vector<double> smoothed_;
  std::vector<double> blocks_;
  int blockRows_ = 0;
  int blockColumns_ = 0;
  std::map<double, QuantTable> matrices_;
};

}  // namespace Algo
