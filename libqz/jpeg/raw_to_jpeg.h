// Encodes raw YCbCr planes into an ordinary baseline JPEG in memory, so that
// planes from the engine get the same quality search as camera JPEGs.
#pragma once

#include "libqz/context/image.h"

namespace qz {

void vnlib_image_init(qz_image* out);

// 0; -2 when libjpeg runs out of memory; -1 for any other libjpeg error.
// On success out holds the encoded bytes (free with vnlib_free_img_from_raw)
// and the raw image's context and metadata.
int vnlib_image_raw_to_jpeg(const qz_image_raw* raw, int quality, qz_image* out);

void vnlib_free_img_from_raw(qz_image* image);

}  // namespace qz
