// Files of any bytes through every entry point of the compression core that
// reads a JPEG: the header read, the recompression at full size and with a
// resize, the plane decode and the decode check.
#include <cstddef>
#include <cstdint>

#include "qzx.h"

namespace {

// Headers can claim up to the core's 512-megapixel limit in a few bytes, and
// the core then really allocates for them; the engine accepts that cost, the
// shell budgets it from the probe. Fuzzing stays within camera sizes so that
// the memory limit does not end the run.
constexpr float kLargestFuzzedMegapixels = 24.0f;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool started = qzx_start() == QZX_SUCCESS;
  if (!started) return 0;
  qzx_info info{};
  if (qzx_info_of(data, size, &info) != QZX_SUCCESS || info.megapixels > kLargestFuzzedMegapixels) return 0;

  // A recompression of a camera-sized photo takes a second under the
  // sanitizers, so each input takes one road, chosen by its length: mutations
  // that change the length move an input from one road to another.
  std::uint8_t* out = nullptr;
  std::size_t out_len = 0;
  const long w = info.width, h = info.height;
  switch (size % 4) {
    case 0:
      qzx_recompress_full(data, size, 1, 1, 0, &out, &out_len, nullptr);
      break;
    case 1:  // two thirds: the downscaler's uneven paths
      qzx_recompress_ex(data, size, w * 2 / 3, h * 2 / 3, 0, 0, 0, 0, &out, &out_len, nullptr);
      break;
    case 2:  // a half: the DCT-domain path
      qzx_recompress_ex(data, size, w / 2, h / 2, 1, 1, 0, 0, &out, &out_len, nullptr);
      break;
    default: {
      qzx_plane_sizes sizes{};
      qzx_yuv_of(data, size, nullptr, &sizes, &out, &out_len);
      qzx_decodes(data, size);
    }
  }
  qzx_free(out);
  return 0;
}
