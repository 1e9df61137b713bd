/*
 * Decides whether a neighbouring luma sample may serve the block being reconstructed. Slice set-up
 * gives each CTB a tile-scan address and a tile index; setSliceStart looks its address up in that
 * table, so it must follow setGeometry. startCtu then condenses both tables into flags for the
 * CTBs around the current one. available() reads a flag when the neighbour lies in another CTB and
 * compares z-order when it lies in the same one.
 */
#include "hevc/recon/neighbour_map.h"

#include <cstddef>

#include "hevc/syntax/tile_layout.h"

namespace wqkhevc {
namespace {

// Z-order of the 4x4 block (x, y) of a CTB: the bits of x and y interleaved.
int zOrder(int x, int y) {
  // Four bits per axis cover the 16x16 blocks of a 64x64 CTB. Block (3, 1) gets 5 from x and 2
  // from y, so 7.
  int z = 0;
  for (int bit = 0; bit < 4; ++bit) z |= ((x >> bit) & 1) << (2 * bit) | ((y >> bit) & 1) << (2 * bit + 1);
  return z;
}

}  // namespace

void NeighbourMap::setGeometry(const tz7_Sps& sps, const tz7_Pps& pps) {
  width_ = sps.width;
  height_ = sps.height;
  log2Ctb_ = sps.log2_ctb;
  // Rounds up so that a partial CTB at the edge counts: a height of 1080 with 64x64 CTBs gives 17
  // rows.
  widthInCtbs_ = (width_ + (1 << log2Ctb_) - 1) >> log2Ctb_;
  heightInCtbs_ = (height_ + (1 << log2Ctb_) - 1) >> log2Ctb_;
  const TileLayout layout = TileLayout::of(pps, sps);
  const size_t ctbs = static_cast<size_t>(widthInCtbs_) * heightInCtbs_;
  tileScan_.resize(ctbs);
  tileOf_.resize(ctbs);
  uint32_t next = 0;
  for (int tile = 0; tile < layout.tiles(); ++tile) {
    const TileBounds bounds = layout.tileBounds(tile);
    for (uint32_t row = bounds.firstRow; row < bounds.endRow; ++row) {
      for (uint32_t column = bounds.firstColumn; column < bounds.endColumn; ++column) {
        const size_t address = row * static_cast<size_t>(widthInCtbs_) + column;
        tileScan_[address] = next++;
        tileOf_[address] = static_cast<uint16_t>(tile);
      }
    }
  }
}

void NeighbourMap::setSliceStart(uint32_t sliceAddressRs) {
  sliceStartTs_ = sliceAddressRs < tileScan_.size() ? tileScan_[sliceAddressRs] : 0;
}

bool NeighbourMap::ctbUsable(int ctbX, int ctbY) const {
  if (ctbX < 0 || ctbY < 0 || ctbX >= widthInCtbs_ || ctbY >= heightInCtbs_) return false;
  const size_t current = static_cast<size_t>(ctbY_) * widthInCtbs_ + ctbX_;
  const size_t other = static_cast<size_t>(ctbY) * widthInCtbs_ + ctbX;
  // The lower bound keeps out earlier slices of the tile, the upper one CTBs that are not decoded
  // yet.
  return tileOf_[other] == tileOf_[current] && tileScan_[other] >= sliceStartTs_ &&
         tileScan_[other] <= tileScan_[current];
}

void NeighbourMap::startCtu(int ctbX, int ctbY) {
  ctbX_ = ctbX;
  ctbY_ = ctbY;
  for (int dy = -1; dy <= 0; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) usable_[dy + 1][dx + 1] = ctbUsable(ctbX + dx, ctbY + dy);
  }
  usable_[1][2] = false;  // the CTB to the right comes later
}

bool NeighbourMap::available(int xCurr, int yCurr, int xN, int yN) const {
  if (xN < 0 || yN < 0 || xN >= width_ || yN >= height_) return false;
  const int dx = (xN >> log2Ctb_) - ctbX_;
  const int dy = (yN >> log2Ctb_) - ctbY_;
  if (dy > 0 || dy < -1 || dx < -1 || dx > 1) return false;
  if (dx == 0 && dy == 0) {
    const int mask = (1 << log2Ctb_) - 1;
    // Strictly less, so a block never counts its own 4x4 cell as available.
    return zOrder((xN & mask) >> 2, (yN & mask) >> 2) < zOrder((xCurr & mask) >> 2, (yCurr & mask) >> 2);
  }
  return usable_[dy + 1][dx + 1];
}

}  // namespace wqkhevc
