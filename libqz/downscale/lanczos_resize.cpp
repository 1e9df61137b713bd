// MagickCoreGenesis is never called: it would load the system policy
// (16K pixels a side on Debian), and ImageMagick 6.9's ConstituteImage
// asserts, ending the process, when the extent is refused. Without it the
// library's built-in limits apply and wide planes resize. The limits are
// still checked here first, so that a policy loaded by anyone else makes
// the resize fail instead of aborting.
#include "libqz/downscale/lanczos_resize.h"

#include <magick/MagickCore.h>

#include "libqz/core_log.h"

namespace qz {
namespace {

bool within_limits(MagickSizeType width, MagickSizeType height) {
  return width <= GetMagickResourceLimit(WidthResource) && height <= GetMagickResourceLimit(HeightResource) &&
         width * height <= GetMagickResourceLimit(AreaResource);
}

Image* resized_plane(const std::uint8_t* src, int srcWidth, int srcHeight, int dstWidth, int dstHeight,
                     ExceptionInfo* exception) {
  Image* source =
      ConstituteImage(static_cast<size_t>(srcWidth), static_cast<size_t>(srcHeight), "I", CharPixel, src, exception);
  if (!source) return nullptr;
  Image* result =
      ResizeImage(source, static_cast<size_t>(dstWidth), static_cast<size_t>(dstHeight), LanczosFilter, 1.0, exception);
  DestroyImage(source);
  return result;
}

}  // namespace

int resize_lanczos_image(const std::uint8_t* src, std::uint8_t* dst, int srcWidth, int srcHeight, int dstWidth,
                         int dstHeight) {
  if (!src || !dst || srcWidth < 1 || srcHeight < 1 || dstWidth < 1 || dstHeight < 1) return -1;
  if (!within_limits(static_cast<MagickSizeType>(srcWidth), static_cast<MagickSizeType>(srcHeight)) ||
      !within_limits(static_cast<MagickSizeType>(dstWidth), static_cast<MagickSizeType>(dstHeight))) {
    qzlib_log_msg(kLogError, "resize_lanczos_image() %dx%d to %dx%d exceeds the resource limits", srcWidth, srcHeight,
                  dstWidth, dstHeight);
    return -1;
  }
  ExceptionInfo* exception = AcquireExceptionInfo();
  if (!exception) return -1;
  Image* result = resized_plane(src, srcWidth, srcHeight, dstWidth, dstHeight, exception);
  bool ok = false;
  if (result) {
    ok = ExportImagePixels(result, 0, 0, static_cast<size_t>(dstWidth), static_cast<size_t>(dstHeight), "I", CharPixel,
                           dst, exception) == MagickTrue;
    DestroyImage(result);
  }
  if (!ok) {
    qzlib_log_msg(kLogError, "resize_lanczos_image() %dx%d to %dx%d failed: %s", srcWidth, srcHeight, dstWidth,
                  dstHeight, exception->reason ? exception->reason : "no reason given");
  }
  DestroyExceptionInfo(exception);
  return ok ? 0 : -1;
}

}  // namespace qz
