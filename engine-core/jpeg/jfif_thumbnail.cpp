/*
 * Finds and rewrites thumbnails held in APP0 segments. The search walks a whole JPEG header, while
 * the replacement works on one segment at a time and tells its caller through the edit's kind
 * whether to keep, swap or drop it.
 */
#include "engine-core/jpeg/jfif_thumbnail.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "engine-core/jpeg/frame.h"
#include "engine-core/jpeg/metadata_segments.h"
#include "engine-core/jpeg/segments.h"

namespace kestrova {
namespace {

using Bytes = std::span<const std::uint8_t>;

// The explicit length keeps the terminating zero in the view; built from the literal alone, it
// would stop before it and match longer names too.
constexpr std::string_view kJfif{"JFIF\0", 5};
constexpr std::string_view kJfxx{"JFXX\0", 5};
// "JFIF\0", version (2), units, X and Y density (2 each), X and Y thumbnail
// size; the thumbnail's RGB pixels follow.
constexpr std::size_t kJfifHeader = 14;
constexpr std::size_t kJfifThumbnailSize = 12;
// "JFXX\0" and the extension code; the thumbnail follows.
constexpr std::size_t kJfxxHeader = 6;
constexpr std::uint8_t kJfxxJpeg = 0x10;

bool starts_with(Bytes data, std::string_view prefix) {
  return data.size() >= prefix.size() && std::memcmp(data.data(), prefix.data(), prefix.size()) == 0;
}

// Byte 5, the extension code, decides how the size is read: a JPEG thumbnail needs its own frame
// header parsed, the other forms give one byte per side.
std::uint32_t jfxx_long_side(Bytes payload) {
  if (payload.size() <= kJfxxHeader) return 0;
  if (payload[5] == kJfxxJpeg) {
    const std::optional<FrameInfo> frame = frame_info(payload.subspan(kJfxxHeader));
    return frame ? std::max(frame->width, frame->height) : 0;
  }
  // The palette and RGB forms start with their width and height.
  if (payload.size() < kJfxxHeader + 2) return 0;
  return std::max(payload[6], payload[7]);
}

}  // namespace

std::optional<std::uint32_t> find_jfxx_thumbnail_in_jpeg(Bytes jpeg) {
  const OrErrorText<SegmentScan> scan = scan_segments(jpeg);
  if (!scan) return std::nullopt;
  for (const JpegSegment& segment : scan->segments) {
    const Bytes payload = segment_payload(jpeg, segment);
    // The first extension segment settles the answer even when its size reads as 0; later ones are
    // not tried.
    if (segment.marker == jpeg_marker::kApp0 && starts_with(payload, kJfxx)) return jfxx_long_side(payload);
  }
  return std::nullopt;
}

ThumbnailEdit replace_jfif_thumbnail(Bytes app0, Bytes thumbnail) {
  // Skips the marker and the length field, 2 bytes each. The min keeps subspan valid for a segment
  // shorter than that, which then matches neither signature and comes back unchanged.
  const Bytes payload = app0.subspan(std::min<std::size_t>(4, app0.size()));
  if (starts_with(payload, kJfxx)) {
    static constexpr std::uint8_t kHeader[] = {'J', 'F', 'X', 'X', 0, kJfxxJpeg};
    ThumbnailEdit edit{ThumbnailEditKind::replaced, {}};
    if (thumbnail.empty() || !write_segment(edit.segment, jpeg_marker::kApp0, {kHeader, thumbnail}))
      return {ThumbnailEditKind::dropped, {}};
    return edit;
  }
  if (!starts_with(payload, kJfif) || payload.size() < kJfifHeader) return {};
  // Both conditions are needed: a segment with size bytes of 0 but more data after the header is
  // still rewritten, which cuts that data off.
  if (payload.size() == kJfifHeader && payload[kJfifThumbnailSize] == 0 && payload[kJfifThumbnailSize + 1] == 0)
    return {};
  std::vector<std::uint8_t> header(payload.begin(), payload.begin() + kJfifHeader);
  header[kJfifThumbnailSize] = header[kJfifThumbnailSize + 1] = 0;
  ThumbnailEdit edit{ThumbnailEditKind::removed, {}};
  write_segment(edit.segment, jpeg_marker::kApp0, {header});
  return edit;
}

}  // namespace kestrova
