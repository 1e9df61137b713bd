// Image handles of the core's image layer.
#pragma once

#include <cstddef>

#include "libqz/context/context.h"

namespace qz {

struct qztrans;

// Metadata a caller attaches to a raw image, written into the job's output.
struct qz_meta {
  int orientation = 0;  // Exif value 1, 3, 6 or 8 to write; 0 leaves it
  unsigned char* exif = nullptr;  // owned copies
  std::size_t exif_len = 0;
  unsigned char* icc = nullptr;
  std::size_t icc_len = 0;
  unsigned char* xmp = nullptr;
  std::size_t xmp_len = 0;
};

// A handle over a caller's JPEG bytes (not owned), or over the intermediate
// JPEG made from raw planes (owned, with the raw image's metadata).
struct qz_image {
  vnlib_context* context = nullptr;
  const unsigned char* data = nullptr;
  std::size_t len = 0;
  int error = 0;  // error number of the last job
  qztrans* kept = nullptr;  // the transcoder a plane decode keeps
  qzopts* kept_opts = nullptr;  // the options that transcoder reads
  int used = 0;
  qz_meta* meta = nullptr;
};

enum RawChroma { kChroma420 = 0, kChroma422 = 1, kChroma444 = 2 };

// A handle over caller planes (not owned).
struct qz_image_raw {
  vnlib_context* context = nullptr;
  const unsigned char* y = nullptr;
  const unsigned char* cb = nullptr;
  const unsigned char* cr = nullptr;
  int stride = 0;
  int width = 0;
  int height = 0;
  int chroma = kChroma420;
  qz_meta* meta = nullptr;
};

}  // namespace qz
