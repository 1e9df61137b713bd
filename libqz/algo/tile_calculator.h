// The perceptual score of one tile after a candidate requantisation: 1 for an
// unchanged tile, lower the more visible the damage. It multiplies three
// terms: blockiness at the 8x8 block borders, a PSNR term (on edges, on the
// worst sub-blocks of synthetic tiles, or over the whole tile) and the share
// of 4x4 blocks whose texture survived.
#pragma once

#include <cstdint>
#include <vector>

#include "libqz/algo/picture.h"

namespace Algo {

class TileCalculator {
 public:
  struct Terms {
    double blockiness = 1;
    double psnr = 1;
    double texture = 1;
  };

  // Sized for tiles of up to tileWidth x tileHeight pixels; one calculator
  // serves every evaluation of a search.
  TileCalculator(int tileWidth, int tileHeight);

  // requantised: the tile's measured region after requantisation, rows
  // tile.width() bytes apart. The source comes from the tile's picture, whose
  // measures must have run.
  double calc(const Tile& tile, const std::uint8_t* requantised);

  // The three terms of the last calc.
  const Terms& terms() const { return terms_; }

 private:
  long long calcMean(const Tile& tile, const std::uint8_t* requantised);
  double calcBlockiness(const Tile& tile) const;
  double calcPsnr(const Tile& tile, long long totalError) const;
  double calcVariances(const Tile& tile, const std::uint8_t* requantised, double psnrTerm) const;

  std::vector<std::int16_t> diff_;  // source minus requantised, rows tile width apart
  double subPsnr_[16] = {};
  int subBlocks_ = 0;
  double minPsnr_ = 0;
  Terms terms_;
};

}  // namespace Algo
