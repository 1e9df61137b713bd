// The tiles of a picture (H.265 6.5.1): the CTB columns and rows where each
// tile column and row ends. Built on demand from a PPS and its SPS once both
// have passed validation, and held by value.
#pragma once

#include <cstdint>

#include "hevc/syntax/syntax_values.h"

namespace wqkhevc {

struct TileBounds {
  int32_t firstCtb;  // raster address of the tile's first CTB
  uint16_t firstColumn;
  uint16_t endColumn;  // exclusive
  uint16_t firstRow;
  uint16_t endRow;  // exclusive
};

class TileLayout {
 public:
  // CorruptedBitstreamExpt when the counts exceed what a PPS can hold or
  // the picture's CTBs.
  void initUniform(int columns, int rows, uint32_t widthInCtbs, uint32_t heightInCtbs);
  // `widths` and `heights` hold every column and row but the last.
  void initExplicit(int columns, int rows, uint32_t widthInCtbs, uint32_t heightInCtbs, const uint16_t* widths,
                    const uint16_t* heights);
  // The layout a validated PPS gives a picture of its validated SPS.
  static TileLayout of(const tz7_Pps& pps, const tz7_Sps& sps);

  int columns() const { return columns_; }
  int rows() const { return rows_; }
  int tiles() const { return columns_ * rows_; }
  // Tile indices count in raster order of the tiles; addresses are CTB
  // raster addresses inside the picture. An index beyond the tiles is
  // CorruptedBitstreamExpt.
  TileBounds tileBounds(int index) const;
  TileBounds tileBoundsAt(uint32_t address) const;
  int tileIndexAt(uint32_t address) const;
  bool isTileStart(uint32_t address) const;

 private:
  void checkCounts(int columns, int rows, uint32_t widthInCtbs, uint32_t heightInCtbs);
  int columnOf(uint32_t column) const;
  int rowOf(uint32_t row) const;

  uint8_t columns_ = 1;
  uint8_t rows_ = 1;
  uint16_t columnEnd_[21] = {};
  uint16_t rowEnd_[26] = {};
  uint32_t widthInCtbs_ = 0;
};

}  // namespace wqkhevc
