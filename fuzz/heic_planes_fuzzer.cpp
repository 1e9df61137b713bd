// HEIC files of any bytes through qzx_heic_planes: every tile decoded by the
// HEVC decoder into the canvas, then every byte the record hands out read
// once, so that a plane or blob reaching past its buffer shows.
#include <cstddef>
#include <cstdint>

#include "qzx_heic.h"

namespace {

// Up to a phone's 12-megapixel grid.
constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 24;

std::uint8_t sum(const std::uint8_t* data, std::uint64_t length) {
  std::uint8_t s = 0;
  for (std::uint64_t i = 0; i < length; ++i) s = static_cast<std::uint8_t>(s + data[i]);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qzx_heic_image* handle = nullptr;
  if (size == 0 || qzx_heic_open(data, size, &handle, nullptr, nullptr) != 0) return 0;
  qzx_heic_planes_t p{};
  if (qzx_heic_planes(handle, kMaxPixels, &p) == 0) {
    volatile std::uint8_t s = sum(p.y, p.y_len);
    s = static_cast<std::uint8_t>(s + sum(p.cb, p.cb_len) + sum(p.icc, p.icc_len) + sum(p.exif, p.exif_len) +
                                  sum(p.xmp, p.xmp_len));
    (void)s;
  }
  qzx_heic_close(handle);
  return 0;
}
