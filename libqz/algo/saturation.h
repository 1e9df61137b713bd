// How much strongly saturated colour a picture holds. The search raises the
// chroma quality by it, since coarse chroma steps show most in vivid colour.
#pragma once

#include <cstdint>

#include "libqz/algo/picture.h"

namespace Algo {

class Saturation {
 public:
  class Context : public Picture::Context {
   public:
    double satM = 0;  // 0 to 1
  };

  // The Cb and Cr plane sizes (each plane's width is its row stride); YII is
  // the luma below which a sample counts as dark.
  Saturation(PlaneSize cb, PlaneSize cr, double YII, double alpha);
  Saturation(int chromaWidth, int chromaHeight, double YII, double alpha)
      : Saturation(PlaneSize{chromaWidth, chromaHeight}, PlaneSize{chromaWidth, chromaHeight}, YII, alpha) {}

  // Stores the picture's satM. A picture without two chroma planes has no
  // saturation: 0. Always succeeds.
  bool calc(Picture& picture, const std::uint8_t* cb, const std::uint8_t* cr) const;

 private:
  int sampleClass(int luma, int cb, int cr) const;

  PlaneSize cb_;
  PlaneSize cr_;
  double YII_;
  double alpha_;
};

}  // namespace Algo
