// The HEIC C interface: argument checks, result codes and the pixel cap over
// the library layer (xh_lib.h).
#include "qzx_heic.h"

#include <cstring>

#include "heif/errors.h"
#include "heif/xh_lib.h"

namespace {

enum Result : int {
  kSuccess = 0,
  kCorrupt = 3,
  kInvalidCall = 8,
  kFailed = 9,
  kHeicUnsupported = 11,
  kOverCap = 12,
  kCancelled = QZX_HEIC_CANCELLED,
};

// Pixels of a width x height image, both taken as unsigned 32-bit values.
std::uint64_t pixels(std::int32_t width, std::int32_t height) {
  return std::uint64_t{static_cast<std::uint32_t>(width)} * static_cast<std::uint32_t>(height);
}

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

extern "C" int qzx_heic_planes(qzx_heic_image* handle, std::uint64_t max_pixels, qzx_heic_planes_t* planes_out) {
  return qzx_heic_planes_cancellable(handle, max_pixels, nullptr, nullptr, planes_out);
}

extern "C" int qzx_heic_planes_cancellable(qzx_heic_image* handle, std::uint64_t max_pixels, qzx_heic_cancel_poll poll,
                                           void* poll_context, qzx_heic_planes_t* planes_out) {
  if (max_pixels == 0 || handle == nullptr || planes_out == nullptr) return kInvalidCall;
  std::memset(planes_out, 0, sizeof *planes_out);
  // The cap is tested on the canvas size from the open's parse, so an
  // oversized image costs no decoding.
  ST_XH_INFO info{};
  if (xh_get_info(handle, &info) != 0) return kFailed;
  if (info.width < 1 || info.height < 1) return kCorrupt;
  if (pixels(info.width, info.height) > max_pixels) return kOverCap;

  // Coded data found damaged is corrupt: no decoder should show it. Every
  // other tile refusal and decoder failure is a failure here, so that the
  // caller takes its other road for what this decoder does not take.
  ST_XH_YUV yuv{};
  ST_XH_META meta{};
  const int extracted = xh_extract_image(handle, &yuv, &meta, max_pixels, poll, poll_context);
  if (extracted == xh::kDecodeCancelled) return kCancelled;
  if (extracted == xh::kColourMatrix) return kHeicUnsupported;
  if (extracted == xh::kDamagedTile) return kCorrupt;
  if (extracted != 0) return kFailed;
  if (yuv.canvas == nullptr || yuv.width < 1 || yuv.height < 1) return kCorrupt;
  if (pixels(yuv.width, yuv.height) > max_pixels) return kOverCap;

  planes_out->width = yuv.width;
  planes_out->height = yuv.height;
  planes_out->chroma = yuv.format == ENM_XH_YUV_420 ? 1 : yuv.format == ENM_XH_YUV_422 ? 2 : 0;
  planes_out->bits = yuv.luma_bytes == 1 ? 8 : 16;
  if (planes_out->chroma == 0 || yuv.luma_bytes != 1 || yuv.chroma_bytes != 1) return kHeicUnsupported;

  if (yuv.canvas_width < yuv.width || yuv.canvas_height < yuv.height) return kCorrupt;
  const std::uint64_t luma_plane = pixels(yuv.canvas_width, yuv.canvas_height);
  const std::uint64_t chroma_plane = planes_out->chroma == 1 ? luma_plane / 4 : luma_plane / 2;
  const auto canvas_size = static_cast<std::uint64_t>(yuv.canvas_size);
  if (yuv.canvas_size < 0 || canvas_size < luma_plane + 2 * chroma_plane) return kCorrupt;

  planes_out->rotation = meta.rotation;
  planes_out->luma_stride = yuv.canvas_width;
  planes_out->chroma_stride = yuv.canvas_width >> 1;
  planes_out->y = yuv.canvas;
  planes_out->cb = yuv.canvas + luma_plane;
  planes_out->cr = planes_out->cb + chroma_plane;
  planes_out->y_len = luma_plane;
  planes_out->cb_len = canvas_size - luma_plane;
  planes_out->cr_len = canvas_size - luma_plane - chroma_plane;
  const auto blob = [](const std::uint8_t* data, std::int64_t length, const std::uint8_t*& out,
                       std::uint64_t& out_length) {
    if (data == nullptr || length <= 0) return;
    out = data;
    out_length = static_cast<std::uint64_t>(length);
  };
  blob(meta.icc, meta.icc_length, planes_out->icc, planes_out->icc_len);
  blob(meta.exif, meta.exif_length, planes_out->exif, planes_out->exif_len);
  blob(meta.xmp, meta.xmp_length, planes_out->xmp, planes_out->xmp_len);
  return kSuccess;
}

extern "C" int qzx_heic_colour(qzx_heic_image* handle, qzx_heic_colour_t* colour_out) {
  if (handle == nullptr || colour_out == nullptr) return kInvalidCall;
  std::memset(colour_out, 0, sizeof *colour_out);
  ST_XH_COLOUR colour{};
  if (xh_get_colour(handle, &colour) != 0) return kFailed;
  colour_out->source = colour.source;
  colour_out->primaries = colour.primaries;
  colour_out->transfer = colour.transfer;
  colour_out->matrix = colour.matrix;
  colour_out->full_range = colour.full_range;
  colour_out->matrix_taken = colour.matrix_taken;
  return kSuccess;
}

extern "C" void qzx_heic_close(qzx_heic_image* handle) { xh_release_image(handle); }
