/*
 * Walks a JPEG's markers by offset and copies no image bytes. step_marker classifies what stands
 * at one position, and scan_segments calls it repeatedly, feeding each segment's end back in as
 * the next position, until a scan header, the end marker, the end of the data or an error. The
 * remaining functions read the resulting list or cut views out of the buffer with it.
 */
#include "engine-core/jpeg/segments.h"

#include <algorithm>
#include <string>

namespace kestrova {
namespace {

using Bytes = std::span<const std::uint8_t>;

bool has_no_length(std::uint8_t marker) {
  return (marker >= jpeg_marker::kRst0 && marker <= jpeg_marker::kRst7) || marker == jpeg_marker::kTem;
}

ErrorText failure_at(const char* what, std::size_t position) { return ErrorText{what + std::to_string(position)}; }

}  // namespace

bool has_jpeg_signature(Bytes jpeg) {
  return jpeg.size() >= 3 && jpeg[0] == 0xFF && jpeg[1] == jpeg_marker::kSoi && jpeg[2] == 0xFF;
}

MarkerStep step_marker(Bytes jpeg, std::size_t position) {
  using Kind = MarkerStep::Kind;
  // Another round happens only after a marker without a length, which occupies just its code byte;
  // every other case returns.
  for (;;) {
    if (position >= jpeg.size()) return {Kind::data_ended, position, {}};
    if (jpeg[position] != 0xFF) return {Kind::bad_marker, position, {}};
    while (position < jpeg.size() && jpeg[position] == 0xFF) ++position;
    if (position >= jpeg.size()) return {Kind::data_ended, position, {}};

    const std::size_t code_index = position;
    const std::uint8_t marker = jpeg[code_index];
    if (marker == jpeg_marker::kEoi) return {Kind::end_of_image, code_index, {}};
    if (has_no_length(marker)) {
      position = code_index + 1;
      continue;
    }
    // Both length bytes must exist before they are read. code_index is below the size here, so the
    // subtraction cannot wrap.
    if (jpeg.size() - code_index <= 2) return {Kind::data_ended, code_index, {}};
    const std::size_t length = (std::size_t{jpeg[code_index + 1]} << 8) | jpeg[code_index + 2];
    if (length < 2) return {Kind::bad_length, code_index, {}};
    // code_index is inside the buffer and length below 65536: no wrap.
    const std::size_t end = code_index + 1 + length;
    if (end > jpeg.size()) return {Kind::data_ended, code_index, {}};
    // The length counts its own two bytes but not the marker. With FF E0 00 10 at position 2,
    // code_index is 3, the length 16, and the segment is [2, 20). One fill byte before it would
    // shift both ends by one.
    return {Kind::segment, code_index, {code_index - 1, end, marker}};
  }
}

OrErrorText<SegmentScan> scan_segments(Bytes jpeg) {
  using Kind = MarkerStep::Kind;
  if (!has_jpeg_signature(jpeg)) return ErrorText{"not a JPEG"};

  SegmentScan scan;
  std::size_t position = 2;
  for (;;) {
    const MarkerStep step = step_marker(jpeg, position);
    switch (step.kind) {
      case Kind::bad_marker: return failure_at("bad marker at ", step.code_index);
      case Kind::bad_length: return failure_at("bad length at ", step.code_index);
      // Truncated data returns what was found with `complete` still false, so callers that need a
      // whole header must test that flag.
      case Kind::data_ended: return scan;
      case Kind::end_of_image: scan.complete = true; return scan;
      case Kind::segment: break;
    }
    scan.segments.push_back(step.segment);
    // The walk has to stop here: entropy-coded data follows the scan header, and its bytes do not
    // form a chain of segments.
    if (step.segment.marker == jpeg_marker::kSos) {
      scan.complete = true;
      return scan;
    }
    position = step.segment.end;
  }
}

std::optional<std::size_t> header_length(Bytes jpeg) {
  const OrErrorText<SegmentScan> scan = scan_segments(jpeg);
  // A scan header ends the walk, so it can only be the last segment and checking back() is enough.
  if (!scan || scan->segments.empty() || scan->segments.back().marker != jpeg_marker::kSos) return std::nullopt;
  return scan->segments.back().end;
}

Bytes segment_bytes(Bytes jpeg, const JpegSegment& segment) {
  const std::size_t end = std::min(segment.end, jpeg.size());
  // Clamping start to the clamped end, not to the buffer size, keeps end - start from wrapping.
  // For a segment [10, 20), a 15-byte buffer gives 5 bytes and an 8-byte buffer gives an empty
  // view.
  const std::size_t start = std::min(segment.start, end);
  return jpeg.subspan(start, end - start);
}

Bytes segment_payload(Bytes jpeg, const JpegSegment& segment) {
  const Bytes whole = segment_bytes(jpeg, segment);
  return whole.subspan(std::min<std::size_t>(4, whole.size()));
}

bool is_metadata_marker(std::uint8_t marker) {
  const bool app = marker >= jpeg_marker::kApp0 && marker <= jpeg_marker::kApp15;
  return (app && marker != jpeg_marker::kApp14) || marker == jpeg_marker::kCom;
}

}  // namespace kestrova
