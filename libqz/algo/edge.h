// The edge map of a smooth picture: where the tile score looks for damage
// first, since ringing next to a clean edge shows most.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "libqz/algo/picture.h"

namespace Algo {

inline constexpr int low_edge_thresh = 12;
inline constexpr int high_edge_thresh = 30;

class Edge {
 public:
  class Context : public Picture::Context {
   public:
    struct Free {
      void operator()(std::uint8_t* p) const { std::free(p); }
    };
    // 255 on edges, 0 elsewhere; rows are `width` bytes apart. Null until made.
    std::unique_ptr<std::uint8_t[], Free> map;
    int width = 0;
    int height = 0;
  };

  // Makes the picture's edge map from its luma plane. Returns 1; throws
  // std::bad_alloc when memory runs out, in the map or inside OpenCV.
  int calc(Picture& picture) const;

  // Blurs the plane (3x3 box) into edgeMap, then finds edges there in place
  // (Canny, L2 gradient, as cv::Canny with aperture 3).
  // Both buffers are width x height bytes with rows width bytes apart.
  static void canny(const std::uint8_t* plane, int width, int height, std::uint8_t* edgeMap);
};

}  // namespace Algo
