// The PUs around the current one, for motion-vector prediction: read from the
// picture's 4x4 motion grid under the availability rule of prediction
// blocks (H.265 6.4.2): z-scan availability from the PU's top-left sample,
// except that a neighbour inside the PU's own CU is available once decoded,
// and an intra-coded neighbour never is.
#pragma once

#include "hevc/inter/pu_neighbours.h"
#include "hevc/recon/neighbour_map.h"
#include "hevc/recon/recon_picture.h"

namespace wqkhevc {

class PictureNeighbours final : public PuNeighbourSource {
 public:
  void attach(const NeighbourMap* map, const ReconPicture* picture, int width) {
    map_ = map;
    picture_ = picture;
    gridStride_ = (width + 3) / 4;
  }
  // Absolute luma positions: the CTU's origin, the CU, and the block whose
  // candidates are derived (the PU, or the whole CU when the CU shares one
  // merge list) with its partition index.
  void setBlock(int ctuX, int ctuY, int cuX, int cuY, int cuSize, int x, int y, int w, int h, int partIdx) {
    ctuX_ = ctuX;
    ctuY_ = ctuY;
    cuX_ = cuX;
    cuY_ = cuY;
    cuSize_ = cuSize;
    x_ = x;
    y_ = y;
    w_ = w;
    h_ = h;
    partIdx_ = partIdx;
  }

  const NeighbourPu* puAt(int x, int y) const override;
  // puAt applies the whole rule, the below-left and above-right cases included.
  bool belowLeftAvailable(uint32_t, int, int) const override { return true; }
  bool aboveRightAvailable(uint32_t, int, int) const override { return true; }

 private:
  const NeighbourMap* map_ = nullptr;
  const ReconPicture* picture_ = nullptr;
  int gridStride_ = 0;
  int ctuX_ = 0, ctuY_ = 0;
  int cuX_ = 0, cuY_ = 0, cuSize_ = 0;
  int x_ = 0, y_ = 0, w_ = 0, h_ = 0, partIdx_ = 0;
};

}  // namespace wqkhevc
