/*
 * Turns tile counts and sizes into the exclusive end of each tile column and row, in CTBs, and
 * answers which tile holds an address and where that tile lies. Both init functions go through
 * checkCounts(), which stores the counts and picture width, and then fill the end arrays that the
 * queries only read. An address becomes a tile index through rowOf() and columnOf(), and
 * tileBounds() turns the index into edges. An init must come before any address query, since those
 * divide by the width, which starts at 0.
 */
#include "hevc/syntax/tile_layout.h"

#include "hevc/base/exceptions.h"

namespace wqkhevc {

// Checks everything before storing anything, so a refused call leaves the layout as it was. The
// lower bound of 1 also protects the division in initUniform() and the `columns - 1` index in
// initExplicit().
void TileLayout::checkCounts(int columns, int rows, uint32_t widthInCtbs, uint32_t heightInCtbs) {
  if (columns < 1 || columns > TZ7_MAX_TILE_COLUMNS || rows < 1 || rows > TZ7_MAX_TILE_ROWS ||
      static_cast<uint32_t>(columns) > widthInCtbs || static_cast<uint32_t>(rows) > heightInCtbs) {
    throw CorruptedBitstreamExpt();
  }
  columns_ = static_cast<uint8_t>(columns);
  rows_ = static_cast<uint8_t>(rows);
  widthInCtbs_ = widthInCtbs;
}

void TileLayout::initUniform(int columns, int rows, uint32_t widthInCtbs, uint32_t heightInCtbs) {
  checkCounts(columns, rows, widthInCtbs, heightInCtbs);
  // Dividing the running total spreads the rounding: 10 CTBs in 3 columns end at 3, 6 and 10, so
  // the widths are 3, 3 and 4. The last end is exactly the picture width.
  for (int i = 0; i < columns; ++i) columnEnd_[i] = static_cast<uint16_t>((i + 1) * widthInCtbs / columns);
  for (int j = 0; j < rows; ++j) rowEnd_[j] = static_cast<uint16_t>((j + 1) * heightInCtbs / rows);
}

void TileLayout::initExplicit(int columns, int rows, uint32_t widthInCtbs, uint32_t heightInCtbs,
                              const uint16_t* widths, const uint16_t* heights) {
  checkCounts(columns, rows, widthInCtbs, heightInCtbs);
  // Each listed column and row must leave room for the last one.
  uint32_t end = 0;
  for (int i = 0; i < columns - 1; ++i) {
    end += widths[i];
    if (end >= widthInCtbs) throw CorruptedBitstreamExpt();
    columnEnd_[i] = static_cast<uint16_t>(end);
  }
  // The last column is not listed and takes what remains. With one column the loop is skipped and
  // `widths` is not read.
  columnEnd_[columns - 1] = static_cast<uint16_t>(widthInCtbs);
  end = 0;
  for (int j = 0; j < rows - 1; ++j) {
    end += heights[j];
    if (end >= heightInCtbs) throw CorruptedBitstreamExpt();
    rowEnd_[j] = static_cast<uint16_t>(end);
  }
  rowEnd_[rows - 1] = static_cast<uint16_t>(heightInCtbs);
}

TileLayout TileLayout::of(const tz7_Pps& pps, const tz7_Sps& sps) {
  // Rounds partial CTBs up: 1920x1080 with 64-sample CTBs is 30 by 17.
  const CtbGeometry ctbs = ctbGeometry(sps);
  TileLayout layout;
  if (pps.flags & TZ7_PPS_UNIFORM_SPACING) {
    layout.initUniform(pps.num_tile_columns, pps.num_tile_rows, ctbs.widthInCtbs, ctbs.heightInCtbs);
  } else {
    layout.initExplicit(pps.num_tile_columns, pps.num_tile_rows, ctbs.widthInCtbs, ctbs.heightInCtbs,
                        pps.column_width, pps.row_height);
  }
  return layout;
}

// Addresses beyond the picture fall into its last column or row.
int TileLayout::columnOf(uint32_t column) const {
  // Ends are exclusive, hence `<=`: with ends 3, 6 and 10, CTB column 3 belongs to tile column 1.
  int i = 0;
  while (i < columns_ - 1 && columnEnd_[i] <= column) ++i;
  return i;
}

int TileLayout::rowOf(uint32_t row) const {
  int j = 0;
  while (j < rows_ - 1 && rowEnd_[j] <= row) ++j;
  return j;
}

TileBounds TileLayout::tileBounds(int index) const {
  if (index < 0 || index >= tiles()) throw CorruptedBitstreamExpt();
  const int column = index % columns_;
  const int row = index / columns_;
  TileBounds b;
  b.firstColumn = column == 0 ? 0 : columnEnd_[column - 1];
  b.endColumn = columnEnd_[column];
  b.firstRow = row == 0 ? 0 : rowEnd_[row - 1];
  b.endRow = rowEnd_[row];
  // With a picture 10 CTBs wide, a tile starting at row 2, column 3 has first address 23.
  b.firstCtb = static_cast<int32_t>(b.firstRow * widthInCtbs_ + b.firstColumn);
  return b;
}

int TileLayout::tileIndexAt(uint32_t address) const {
  return rowOf(address / widthInCtbs_) * columns_ + columnOf(address % widthInCtbs_);
}

TileBounds TileLayout::tileBoundsAt(uint32_t address) const { return tileBounds(tileIndexAt(address)); }

bool TileLayout::isTileStart(uint32_t address) const {
  // An address beyond the picture resolves to the last tile, whose first CTB differs from it, so
  // the answer is false.
  return tileBoundsAt(address).firstCtb == static_cast<int32_t>(address);
}

}  // namespace wqkhevc
