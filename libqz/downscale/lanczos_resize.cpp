// MagickCoreGenesis is never called: it would load the system policy
// (16K pixels a side on Debian), and ImageMagick 6.9's ConstituteImage
// asserts, ending the process, when the extent is refused. Without it the
// library's built-in limits apply and wide planes resize. The limits are
// still checked here first, so that a policy loaded by anyone else makes
// the resize fail instead of aborting.
//
// ResizeImage filters in two passes, each along one axis: horizontally
// first when the width shrinks less than the height (x factor above y
// factor), else vertically first, the pass between held as 16-bit samples.
// Given a whole plane it holds three images of 8 bytes a pixel (the source,
// that intermediate and the result), several times what the plane itself
// takes. So each pass runs here on a few lines at a time: a horizontal pass
// on rows, a vertical one on columns turned into rows. Each output sample of
// a pass depends only on its own line, and the line's factor, support and
// weights are what the whole-plane call computes for that axis, so the
// samples are the same; the other axis of such a call keeps its size, and
// its pass at factor 1 gives every sample back unchanged. The intermediate
// stays 16-bit in between, as inside ResizeImage.
#include "libqz/downscale/lanczos_resize.h"

#include <magick/MagickCore.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "libqz/core_log.h"

namespace qz {
namespace {

// Lines per call: enough to keep ImageMagick's per-call work small against
// the filtering, few enough that its images stay a few hundred kilobytes.
constexpr int kLinesPerCall = 16;

bool within_limits(MagickSizeType width, MagickSizeType height) {
  return width <= GetMagickResourceLimit(WidthResource) && height <= GetMagickResourceLimit(HeightResource) &&
         width * height <= GetMagickResourceLimit(AreaResource);
}

// Resizes `count` lines of `from` samples each (packed, type `in`) to `to`
// samples each (packed, type `out`).
bool resize_lines(const void* src, StorageType in, int from, int count, int to, void* dst, StorageType out,
                  ExceptionInfo* exception) {
  Image* source =
      ConstituteImage(static_cast<size_t>(from), static_cast<size_t>(count), "I", in, src, exception);
  if (!source) return false;
  Image* result = ResizeImage(source, static_cast<size_t>(to), static_cast<size_t>(count), LanczosFilter, 1.0,
                              exception);
  DestroyImage(source);
  if (!result) return false;
  const bool ok = ExportImagePixels(result, 0, 0, static_cast<size_t>(to), static_cast<size_t>(count), "I", out, dst,
                                    exception) == MagickTrue;
  DestroyImage(result);
  return ok;
}

// A plane of samples of type T, width x height, rows packed.
template <typename T>
struct Plane {
  T* data;
  int width, height;
};

// The horizontal pass: every row from src.width to dst.width samples.
template <typename In, typename Out>
bool horizontal_pass(Plane<const In> src, Plane<Out> dst, StorageType in, StorageType out, ExceptionInfo* exception) {
  for (int y = 0; y < src.height; y += kLinesPerCall) {
    const int count = std::min(kLinesPerCall, src.height - y);
    if (!resize_lines(src.data + static_cast<std::size_t>(y) * src.width, in, src.width, count, dst.width,
                      dst.data + static_cast<std::size_t>(y) * dst.width, out, exception))
      return false;
  }
  return true;
}

// The vertical pass: every column from src.height to dst.height samples,
// a few columns at a time turned into rows and back.
template <typename In, typename Out>
bool vertical_pass(Plane<const In> src, Plane<Out> dst, StorageType in, StorageType out, ExceptionInfo* exception) {
  std::vector<In> columns(static_cast<std::size_t>(kLinesPerCall) * src.height);
  std::vector<Out> resized(static_cast<std::size_t>(kLinesPerCall) * dst.height);
  for (int x = 0; x < src.width; x += kLinesPerCall) {
    const int count = std::min(kLinesPerCall, src.width - x);
    for (int y = 0; y < src.height; ++y) {
      const In* row = src.data + static_cast<std::size_t>(y) * src.width + x;
      for (int i = 0; i < count; ++i) columns[static_cast<std::size_t>(i) * src.height + y] = row[i];
    }
    if (!resize_lines(columns.data(), in, src.height, count, dst.height, resized.data(), out, exception)) return false;
    for (int y = 0; y < dst.height; ++y) {
      Out* row = dst.data + static_cast<std::size_t>(y) * dst.width + x;
      for (int i = 0; i < count; ++i) row[i] = resized[static_cast<std::size_t>(i) * dst.height + y];
    }
  }
  return true;
}

bool resize_in_lines(const std::uint8_t* src, std::uint8_t* dst, int srcWidth, int srcHeight, int dstWidth,
                     int dstHeight, ExceptionInfo* exception) {
  const double x_factor = static_cast<double>(dstWidth) / static_cast<double>(srcWidth);
  const double y_factor = static_cast<double>(dstHeight) / static_cast<double>(srcHeight);
  const bool horizontal_first = x_factor > y_factor;
  const int mid_w = horizontal_first ? dstWidth : srcWidth;
  const int mid_h = horizontal_first ? srcHeight : dstHeight;
  auto* mid = static_cast<std::uint16_t*>(
      std::malloc(static_cast<std::size_t>(mid_w) * static_cast<std::size_t>(mid_h) * sizeof(std::uint16_t)));
  if (!mid) return false;
  const Plane<const std::uint8_t> source{src, srcWidth, srcHeight};
  const Plane<std::uint16_t> between{mid, mid_w, mid_h};
  const Plane<const std::uint16_t> between_in{mid, mid_w, mid_h};
  const Plane<std::uint8_t> target{dst, dstWidth, dstHeight};
  bool ok;
  if (horizontal_first) {
    ok = horizontal_pass(source, between, CharPixel, ShortPixel, exception) &&
         vertical_pass(between_in, target, ShortPixel, CharPixel, exception);
  } else {
    ok = vertical_pass(source, between, CharPixel, ShortPixel, exception) &&
         horizontal_pass(between_in, target, ShortPixel, CharPixel, exception);
  }
  std::free(mid);
  return ok;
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
  const bool ok = resize_in_lines(src, dst, srcWidth, srcHeight, dstWidth, dstHeight, exception);
  if (!ok) {
    qzlib_log_msg(kLogError, "resize_lanczos_image() %dx%d to %dx%d failed: %s", srcWidth, srcHeight, dstWidth,
                  dstHeight, exception->reason ? exception->reason : "no reason given");
  }
  DestroyExceptionInfo(exception);
  return ok ? 0 : -1;
}

}  // namespace qz
