/*
 * Judges from the frame header and the marker structure whether the preview decoder takes a JPEG,
 * and whether decoding it keeps all coefficients in memory. can_system_preview tests the parsed
 * header first, then walks the segments, and searches the bytes behind a scan header only when all
 * else has passed. decode_holds_all_coefficients walks the segments anew and answers true when it
 * cannot tell, so that its caller still applies the memory test.
 */
#include "engine-core/thumb_eligibility.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "engine-core/jpeg/segments.h"

namespace kestrova {
namespace {

constexpr std::uint8_t kSof1 = 0xC1;
constexpr std::uint8_t kSof2 = 0xC2;
constexpr std::uint8_t kDnl = 0xDC;
constexpr std::uint8_t kDhp = 0xDE;
constexpr std::uint8_t kExp = 0xDF;

bool is_sof(std::uint8_t marker) {
  return marker >= jpeg_marker::kSof0 && marker <= jpeg_marker::kSof15 && marker != jpeg_marker::kDht &&
         marker != jpeg_marker::kJpg && marker != jpeg_marker::kDac;
}

bool opens_a_frame(std::uint8_t marker) { return is_sof(marker) || marker == kDnl || marker == kDhp; }

bool belongs_to_another_frame(std::uint8_t marker) { return opens_a_frame(marker) || marker == kExp; }

std::optional<JpegSegment> first_scan_header(const SegmentScan& scan) {
  // Only the last segment counts: an empty list, or one ending in another marker, gives nothing.
  if (scan.segments.empty() || scan.segments.back().marker != jpeg_marker::kSos) return std::nullopt;
  return scan.segments.back();
}

// Entropy-coded data stuffs a zero after every 0xFF, so a marker code found
// here by a plain byte search really is a marker.
bool later_frame_follows(std::span<const std::uint8_t> jpeg, std::size_t from) {
  const std::uint8_t* data = jpeg.data();
  const std::size_t size = jpeg.size();
  while (from + 1 < size) {
    // The last byte is left out so that data[at + 1] stays in range: with size 10 and from 4,
    // bytes 4 to 8 are searched.
    const void* found = std::memchr(data + from, 0xFF, size - from - 1);
    if (found == nullptr) return false;
    const auto at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - data);
    if (belongs_to_another_frame(data[at + 1])) return true;
    // Moves on by one byte, not two: in FF FF C0 the second FF must still be found as the start of
    // a marker.
    from = at + 1;
  }
  return false;
}

}  // namespace

bool system_preview_decodes(const FrameInfo& frame) {
  const bool coding = frame.sof_marker == jpeg_marker::kSof0 || frame.sof_marker == kSof1 || frame.sof_marker == kSof2;
  if (!coding || frame.precision != 8 || frame.width == 0 || frame.height == 0) return false;
  const std::size_t count = frame.components.size();
  if (count != 1 && count != 3 && count != 4) return false;
  return std::all_of(frame.components.begin(), frame.components.end(), [](const FrameComponent& c) {
    return c.h >= 1 && c.h <= 4 && c.v >= 1 && c.v <= 4;
  });
}

bool can_system_preview(std::span<const std::uint8_t> jpeg, const FrameInfo& frame) {
  if (!system_preview_decodes(frame)) return false;
  const OrErrorText<SegmentScan> scan = scan_segments(jpeg);
  if (!scan || !scan->complete) return false;
  const auto frames = std::count_if(scan->segments.begin(), scan->segments.end(),
                                    [](const JpegSegment& s) { return opens_a_frame(s.marker); });
  if (frames != 1) return false;
  const std::optional<JpegSegment> sos = first_scan_header(*scan);
  // A complete walk that met no scan header passes, as there is no scan to search behind.
  return !sos || !later_frame_follows(jpeg, sos->end);
}

bool decode_holds_all_coefficients(std::span<const std::uint8_t> jpeg, const FrameInfo& frame) {
  if (is_progressive(frame)) return true;
  const OrErrorText<SegmentScan> scan = scan_segments(jpeg);
  if (!scan) return true;
  const std::optional<JpegSegment> sos = first_scan_header(*scan);
  if (!sos) return true;
  const std::span<const std::uint8_t> payload = segment_payload(jpeg, *sos);
  // A scan header's payload begins with its component count: 1 in a three-component frame gives
  // true, 3 gives false. The empty test must come first to keep payload[0] in range.
  return payload.empty() || payload[0] < frame.components.size();
}

}  // namespace kestrova
