// What the core tells about a JPEG before doing anything with it.
#pragma once

#include <cstddef>

namespace qz {

struct qz_img_info_rec {
  float megapixels = 0;
  int marker = 0;  // 1 when the product marker is recognised
  int width = 0;
  int height = 0;
  int orientation = 0;  // Exif orientation, 0 when unknown
};

// 0, or the header scan's negative result.
int qz_img_info_from_buffer(const unsigned char* data, std::size_t len, qz_img_info_rec& info);

}  // namespace qz
