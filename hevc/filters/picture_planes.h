// The sample planes of a picture as the loop filters and concealment see
// them: one byte per sample at bit depth 8, one 16-bit word above.
#pragma once

#include <cstddef>
#include <cstdint>

namespace wqkhevc {

struct PicturePlanes {
  void* samples[3] = {};  // Y, Cb, Cr (the chroma ones null in 4:0:0)
  int stride[3] = {};     // in samples
  bool eightBit = true;

  template <typename Sample>
  Sample* at(int plane, int x, int y) const {
    return static_cast<Sample*>(samples[plane]) + static_cast<ptrdiff_t>(y) * stride[plane] + x;
  }
};

}  // namespace wqkhevc
