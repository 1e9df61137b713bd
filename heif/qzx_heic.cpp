// The HEIC C interface: argument checks, result codes and the pixel cap over
// the library layer (xh_lib.h).
#include "qzx_heic.h"

#include <cstring>

#include "heif/xh_lib.h"

namespace {

enum Result : int { kSuccess = 0, kCorrupt = 3, kInvalidCall = 8, kFailed = 9 };

// The one library of the process, made by the first open that gets past its
// argument checks and never freed. Callers serialise every call, so making
// it needs no lock.
ST_XH_LIB* library = nullptr;

// The engine listens to none of the HEIF side's messages.
int ignore_message(ENM_XH_LOG_LVL, const char*) { return 0; }

}  // namespace

extern "C" int qzx_heic_open(const std::uint8_t* data, std::uint64_t length, qzx_heic_image** handle_out,
                             int* width_out, int* height_out) {
  if (data == nullptr || length == 0 || handle_out == nullptr) return kInvalidCall;
  *handle_out = nullptr;
  // The parser counts bytes in 32 bits; a longer file fails before any
  // count is narrowed.
  if (length >= kXhMaxFileBytes) return kFailed;
  if (library == nullptr && xh_init_lib(&library, 0, ignore_message) != 0) {
    library = nullptr;
    return kFailed;
  }
  ST_XH_IMAGE* image = nullptr;
  if (xh_init_image(&image, library, data, length) != 0 || image == nullptr) {
    xh_release_image(image);
    return kFailed;
  }
  // The first parse: items, tile streams and the canvas plan, no decoding.
  ST_XH_INFO info{};
  const int parsed = xh_get_info(image, &info);
  if (parsed != 0 || info.width < 1 || info.height < 1) {
    xh_release_image(image);
    return parsed == 0 ? kCorrupt : kFailed;
  }
  if (width_out != nullptr) *width_out = info.width;
  if (height_out != nullptr) *height_out = info.height;
  *handle_out = image;
  return kSuccess;
}

// Tiles are not decoded yet: after its argument checks every call fails, so
// the image operations send every HEIC file to the system converter.
extern "C" int qzx_heic_planes(qzx_heic_image* handle, std::uint64_t max_pixels, qzx_heic_planes_t* planes_out) {
  if (max_pixels == 0 || handle == nullptr || planes_out == nullptr) return kInvalidCall;
  std::memset(planes_out, 0, sizeof *planes_out);
  return kFailed;
}

extern "C" void qzx_heic_close(qzx_heic_image* handle) { xh_release_image(handle); }
