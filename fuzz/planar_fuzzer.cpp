// Files of any bytes through the watermark's road: the core's plane decode
// checked against the frame header, resampling, the text mark drawn with the
// file's own orientation and ICC profile, the core's layout, the encode and
// the width trim. The frame header's sampling factors decide the plane
// geometry, so hostile factors are the point.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine-core/jpeg/frame.h"
#include "engine-libqz/planes/planar_route.h"
#include "qzx.h"

namespace {

// A watermarked photo is decoded, converted to RGB and encoded again, which
// takes seconds for a camera-sized file under the sanitizers; smaller images
// reach the same code.
constexpr std::uint64_t kLargestFuzzedPixels = 4'000'000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrova;
  static const bool started = qzx_start() == QZX_SUCCESS;
  if (!started) return 0;
  const Bytes jpeg(data, data + size);
  const std::optional<FrameInfo> frame = frame_info(jpeg);
  if (!frame || std::uint64_t{frame->width} * frame->height > kLargestFuzzedPixels) return 0;

  static CoreCalls core;
  static MarkCache marks;
  OptimizeRequest request;
  const std::uint32_t spot = static_cast<std::uint32_t>(size % 9);
  request.watermark = WatermarkOptions{TextMark{"Hi", WatermarkColor::white}, 20, 60, Spots{spot, spot, spot}};

  // The input's length picks the road: the size kept (odd widths padded), or
  // a shrink to about two thirds, often to an odd width.
  ResizePlan plan;
  plan.planar = true;
  if (size % 2 == 1) {
    plan.resize = true;
    plan.width = frame->width * 2 / 3 + 1;
    plan.height = frame->height * 2 / 3 + 1;
  }
  CancelToken cancel;
  (void)recompress_via_planes(PlanarBackend{core, marks}, Bytes(jpeg), *frame, jpeg, plan, request, std::nullopt,
                              cancel);
  return 0;
}
