// Files of any bytes through the compression core's recompression, resize
// and plane decode entry points.
#include <cstddef>
#include <cstdint>
#include "qzx.h"
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = qzx_start() == 0;
  (void)started;
  uint8_t* out = nullptr;
  size_t out_len = 0;
  qzx_info info{};
  qzx_recompress_full(data, size, 1, 1, 0, &out, &out_len, &info);
  qzx_free(out);
  out = nullptr;
  if (qzx_recompress_ex(data, size, 20, 20, 0, 0, 0, 0, &out, &out_len, nullptr) == 0) qzx_free(out);
  out = nullptr;
  qzx_plane_sizes sizes{};
  if (qzx_yuv_of(data, size, &info, &sizes, &out, &out_len) == 0) qzx_free(out);
  return 0;
}
