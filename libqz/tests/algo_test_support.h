// Planes and option records for the quality-measure tests. Planes are exactly
// width x height bytes, with no spare bytes, so that the sanitizer build
// catches any read past a plane.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "libqz/algo/options.h"
#include "libqz/dct_header.h"

namespace Algo::testing {

struct Plane {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;

  Plane(int w, int h, std::uint8_t value = 0) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, value) {}

  std::uint8_t& at(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
  const std::uint8_t* data() const { return pixels.data(); }

  // Sets every sample from its coordinates.
  Plane& fill(const std::function<int(int x, int y)>& value) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) at(x, y) = static_cast<std::uint8_t>(value(x, y));
    return *this;
  }
};

// A picture of width x height with no target or tolerance override.
inline Options pictureOptions(int width, int height) {
  Options options;
  options.width = width;
  options.height = height;
  options.widthInBlocks = (width + 7) / 8;
  options.heightInBlocks = (height + 7) / 8;
  options.toleranceOverride = -1;
  options.targetOverride = -1;
  return options;
}

// One luma component, or three with chroma planes of the given size.
inline qz::dcthdr header(int width, int height, int chromaWidth = 0, int chromaHeight = 0) {
  qz::dcthdr hdr;
  hdr.image_width = width;
  hdr.image_height = height;
  hdr.num_components = chromaWidth > 0 ? 3 : 1;
  hdr.comp[0] = {width, height};
  if (chromaWidth > 0) hdr.comp[1] = hdr.comp[2] = {chromaWidth, chromaHeight};
  return hdr;
}

}  // namespace Algo::testing
