/*
 * Narrows an encoded JPEG by overwriting the two width bytes of its frame header, leaving the
 * compressed data as it is. trim_frame_width compares the parsed frame with both widths, locates
 * the header with a segment scan, and writes only once every check has passed.
 */
#include "engine-libqz/planes/frame_trim.h"

#include <algorithm>

#include "engine-core/jpeg/frame.h"
#include "engine-core/jpeg/segments.h"

namespace kestrova {
namespace {

// The SOF0 to SOF15 range also contains DHT, JPG and DAC, which are not frame headers.
bool is_start_of_frame(std::uint8_t marker) {
  return marker >= jpeg_marker::kSof0 && marker <= jpeg_marker::kSof15 && marker != jpeg_marker::kDht &&
         marker != jpeg_marker::kJpg && marker != jpeg_marker::kDac;
}

// The width field sits after the marker, the length, the precision and the
// height: bytes 7 and 8 from the segment's 0xFF.
constexpr std::size_t kWidthField = 7;

}  // namespace

std::optional<std::string> trim_frame_width(std::vector<std::uint8_t>& jpeg, std::uint32_t padded_width,
                                            std::uint32_t true_width) {
  const std::optional<FrameInfo> frame = frame_info(jpeg);
  if (!frame) return "trim: no frame";
  if (frame->width != padded_width || true_width == 0 || true_width >= padded_width)
    return "trim: not the width encoded";
  std::uint32_t h_max = 0;
  for (const FrameComponent& c : frame->components) h_max = std::max<std::uint32_t>(h_max, c.h);
  if (h_max == 0) return "trim: no sampling";
  const std::uint32_t block = 8 * h_max;
  // Both widths must round up to the same block count, or the data would no longer match the
  // header. With h_max 2 a block is 16 wide, and 18 and 17 both give 2.
  if ((padded_width + block - 1) / block != (true_width + block - 1) / block)
    return "trim: would drop a whole block column";

  const OrErrorText<SegmentScan> scan = scan_segments(jpeg);
  if (!scan) return "trim: header";
  const auto sof = std::find_if(scan->segments.begin(), scan->segments.end(),
                                [](const JpegSegment& s) { return is_start_of_frame(s.marker); });
  if (sof == scan->segments.end()) return "trim: no frame";
  if (true_width > 65535) return "trim: width";
  if (sof->end < sof->start + kWidthField + 2 || sof->end > jpeg.size()) return "trim: short frame";
  // High byte first: 4001 is 0x0FA1, stored as 0x0F, then 0xA1.
  jpeg[sof->start + kWidthField] = static_cast<std::uint8_t>(true_width >> 8);
  jpeg[sof->start + kWidthField + 1] = static_cast<std::uint8_t>(true_width);
  return std::nullopt;
}

}  // namespace kestrova
