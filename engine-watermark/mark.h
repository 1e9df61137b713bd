// A rendered watermark: what is drawn, before the image's own colours are
// applied. Immutable once made and shared between the cache and the images
// that draw it.
#pragma once

#include <cstdint>
#include <vector>

namespace kestrova {

struct MarkImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<float> coverage;  // 0 to 1 per pixel
  std::vector<float> colours;   // logos: linear-light sRGB, three per pixel; empty for text
};

struct Mark {
  MarkImage image;
  std::vector<float> shadow;  // coverage of the drop shadow, over the padded area
  std::uint32_t shadow_margin = 0;
};

}  // namespace kestrova
