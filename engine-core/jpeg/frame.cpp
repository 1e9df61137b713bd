/*
 * Turns the marker segments found by scan_segments into a FrameInfo, taking size, precision and
 * component sampling from the first start-of-frame segment and the colour transform from an Adobe
 * APP14. The naming functions then work on that result alone and never go back to the bytes.
 */
#include "engine-core/jpeg/frame.h"

#include <algorithm>
#include <cstring>

#include "engine-core/jpeg/segments.h"

namespace kestrova {
namespace {

using Bytes = std::span<const std::uint8_t>;

bool begins_with(Bytes bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() && std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

// DHT, JPG and DAC share the SOFn code range but describe no frame.
bool is_frame_marker(std::uint8_t marker) {
  return marker >= jpeg_marker::kSof0 && marker <= jpeg_marker::kSof15 && marker != jpeg_marker::kDht &&
         marker != jpeg_marker::kJpg && marker != jpeg_marker::kDac;
}

// Only the first APP14 that says "Adobe" counts, even when it is too short to
// hold the transform and a later one is not.
void read_adobe_transform(Bytes jpeg, const SegmentScan& scan, FrameInfo& frame) {
  // Counted from the start of the payload: "Adobe" takes 5 bytes and three 16-bit fields take 6,
  // so the transform is byte 11 and the payload needs at least 12.
  constexpr std::size_t kTransformOffset = 11;
  for (const JpegSegment& segment : scan.segments) {
    if (segment.marker != jpeg_marker::kApp14) continue;
    const Bytes payload = segment_payload(jpeg, segment);
    if (!begins_with(payload, "Adobe")) continue;
    if (payload.size() > kTransformOffset) {
      frame.adobe_transform_present = true;
      frame.adobe_transform = payload[kTransformOffset];
    }
    return;
  }
}

}  // namespace

std::optional<FrameInfo> frame_info(Bytes jpeg) {
  const OrErrorText<SegmentScan> scan = scan_segments(jpeg);
  if (!scan) return std::nullopt;

  const auto sof = std::find_if(scan->segments.begin(), scan->segments.end(),
                                [](const JpegSegment& s) { return is_frame_marker(s.marker); });
  if (sof == scan->segments.end()) return std::nullopt;
  const Bytes payload = segment_payload(jpeg, *sof);
  if (payload.size() < 6) return std::nullopt;
  const std::size_t count = payload[5];
  // Each component takes 3 bytes after the 6 fixed ones, so three components need 15. This check
  // is what keeps the indexing in the loop below inside the payload.
  if (count == 0 || payload.size() < 6 + 3 * count) return std::nullopt;

  FrameInfo frame;
  frame.sof_marker = sof->marker;
  frame.precision = payload[0];
  frame.height = (std::uint32_t{payload[1]} << 8) | payload[2];
  frame.width = (std::uint32_t{payload[3]} << 8) | payload[4];
  frame.components.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    // One byte holds both factors, horizontal in the high four bits: 0x21 gives h = 2 and v = 1.
    const std::uint8_t sampling = payload[7 + 3 * i];
    frame.components.push_back({payload[6 + 3 * i], static_cast<std::uint8_t>(sampling >> 4),
                                static_cast<std::uint8_t>(sampling & 0x0F)});
  }
  // Walks all the scanned segments again, so an APP14 counts whether it stands before or after the
  // frame header.
  read_adobe_transform(jpeg, *scan, frame);
  return frame;
}

bool is_progressive(const FrameInfo& frame) {
  switch (frame.sof_marker) {
    case 0xC2:
    case 0xC6:
    case 0xCA:
    case 0xCE: return true;
    default: return false;
  }
}

std::string_view subsampling_name(std::span<const FrameComponent> components) {
  // An empty list also passes all_of and so reads "4:4:4".
  const bool full = std::all_of(components.begin(), components.end(),
                                [](const FrameComponent& c) { return c.h == 1 && c.v == 1; });
  const bool four = components.size() >= 4;
  if (full) return four ? "4:4:4:4" : "4:4:4";
  return four ? "4:2:0:4" : "4:2:0";
}

std::string_view color_space_name(const FrameInfo& frame) {
  switch (frame.components.size()) {
    case 1: return "b-w";
    case 4: return "cmyk";
    default: return "srgb";
  }
}

}  // namespace kestrova
