// What motion-vector prediction needs to know about the PUs around the
// current one. The reconstructor answers from its CU neighbour map; tests
// answer from hand-built layouts.
#pragma once

#include <cstdint>

namespace wqkhevc {

// The motion of a decoded PU: reference index below 0 for a list not used.
struct NeighbourPu {
  bool intra = false;
  uint32_t mv[2] = {0, 0};
  int refIdx[2] = {-1, -1};
};

class PuNeighbourSource {
 public:
  virtual ~PuNeighbourSource() = default;
  // The PU covering (x, y), relative to the current CTU (negative values
  // reach into the left and above CTUs), when that position is inside the
  // picture, the slice and the tile and already decoded; else null.
  virtual const NeighbourPu* puAt(int x, int y) const = 0;
  // The z-scan order tests for a PU's below-left (A0) and above-right (B0)
  // neighbour; `position` is the PU's position word relative to the CTU.
  virtual bool belowLeftAvailable(uint32_t position, int cuSize, int height) const = 0;
  virtual bool aboveRightAvailable(uint32_t position, int cuSize, int width) const = 0;
};

}  // namespace wqkhevc
