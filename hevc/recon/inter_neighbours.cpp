/*
 * Answers a motion-candidate lookup with null, a shared intra entry or a pointer into the
 * picture's motion grid.
 */
#include "hevc/recon/inter_neighbours.h"

#include <cstddef>

namespace wqkhevc {

const NeighbourPu* PictureNeighbours::puAt(int x, int y) const {
  const int xN = ctuX_ + x, yN = ctuY_ + y;
  const bool sameCu = xN >= cuX_ && yN >= cuY_ && xN < cuX_ + cuSize_ && yN < cuY_ + cuSize_;
  if (!sameCu) {
    if (!map_->available(x_, y_, xN, yN)) return nullptr;
  } else if (2 * w_ == cuSize_ && 2 * h_ == cuSize_ && partIdx_ == 1 && yN >= cuY_ + h_ && xN < cuX_ + w_) {
    // The second of four PUs: its below-left neighbour, the third, comes later.
    return nullptr;
  }
  // Intra CUs write nothing to the motion grid, so the cell flag has to be tested before the grid
  // entry is trusted as this block's motion.
  if (picture_->cells[static_cast<ptrdiff_t>(yN >> 3) * picture_->cellStride + (xN >> 3)] & kCellIntra) {
    static const NeighbourPu kIntra{true, {0, 0}, {-1, -1}};
    return &kIntra;
  }
  return picture_->motionGrid + static_cast<ptrdiff_t>(yN >> 2) * gridStride_ + (xN >> 2);
}

}  // namespace wqkhevc
