// The marker walk that every JPEG reader and writer of the image operations
// builds on: the segments from the start-of-image marker up to the first scan
// header or the end marker. It never enters entropy-coded data, so its cost
// does not grow with the image, and it reads nothing outside the buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine-protocol/or_error_text.h"

namespace kestrova {

namespace jpeg_marker {
inline constexpr std::uint8_t kSof0 = 0xC0;
inline constexpr std::uint8_t kDht = 0xC4;
inline constexpr std::uint8_t kJpg = 0xC8;
inline constexpr std::uint8_t kDac = 0xCC;
inline constexpr std::uint8_t kSof15 = 0xCF;
inline constexpr std::uint8_t kRst0 = 0xD0;
inline constexpr std::uint8_t kRst7 = 0xD7;
inline constexpr std::uint8_t kSoi = 0xD8;
inline constexpr std::uint8_t kEoi = 0xD9;
inline constexpr std::uint8_t kSos = 0xDA;
inline constexpr std::uint8_t kApp0 = 0xE0;
inline constexpr std::uint8_t kApp1 = 0xE1;
inline constexpr std::uint8_t kApp2 = 0xE2;
inline constexpr std::uint8_t kApp14 = 0xEE;
inline constexpr std::uint8_t kApp15 = 0xEF;
inline constexpr std::uint8_t kCom = 0xFE;
inline constexpr std::uint8_t kTem = 0x01;
}  // namespace jpeg_marker

struct JpegSegment {
  // The 0xFF directly before the marker code; the last one when fill bytes
  // precede the code, so that [start, end) is the segment without its fill.
  std::size_t start = 0;
  // One past the segment's last byte: marker code index + 1 + length field.
  std::size_t end = 0;
  std::uint8_t marker = 0;

  bool operator==(const JpegSegment&) const = default;
};

struct SegmentScan {
  std::vector<JpegSegment> segments;  // in file order
  // The walk stopped at a scan header or the end marker, not at the end of
  // the data. A start-of-scan segment, when reached, is the last one listed.
  bool complete = false;
};

// One step of the walk: from `position`, where a 0xFF must stand, past any
// fill bytes and length-less markers (restarts, TEM) to the next segment.
struct MarkerStep {
  enum class Kind {
    segment,       // `segment` holds it; the walk goes on at segment.end
    end_of_image,  // FF D9 at `code_index`
    data_ended,    // inside fill bytes, a length, or a segment
    bad_marker,    // no 0xFF at `code_index`
    bad_length,    // a length below 2 at the marker code `code_index`
  };
  Kind kind = Kind::data_ended;
  std::size_t code_index = 0;
  JpegSegment segment;
};
MarkerStep step_marker(std::span<const std::uint8_t> jpeg, std::size_t position);

// Whether the buffer begins with FF D8 FF, as every JPEG this engine reads must.
bool has_jpeg_signature(std::span<const std::uint8_t> jpeg);

// Fails only with "not a JPEG", "bad marker at <position>" or
// "bad length at <position of the marker code>". Data that simply stops,
// even inside a segment, is no failure: the segments before it are returned.
OrErrorText<SegmentScan> scan_segments(std::span<const std::uint8_t> jpeg);

// The length of the walk's stretch when it ends at a scan header: SOI to the
// end of that header. Every reader built on the walk finds the same segments
// in that prefix as in the whole file, so a copy of it can stand for the
// file once the coded image is no longer needed. None when the walk fails or
// ends elsewhere.
std::optional<std::size_t> header_length(std::span<const std::uint8_t> jpeg);

// The segment from its 0xFF to its end, and its payload (after the two marker
// and two length bytes). Both are clamped to `jpeg`, so a segment that was
// found in another buffer can never reach outside this one.
std::span<const std::uint8_t> segment_bytes(std::span<const std::uint8_t> jpeg, const JpegSegment& segment);
std::span<const std::uint8_t> segment_payload(std::span<const std::uint8_t> jpeg, const JpegSegment& segment);

// APP0 to APP15 and COM: the segments that describe an image rather than
// code it. APP14 is left out because its Adobe colour transform belongs to
// the coded image and must come from the encoder that wrote it.
bool is_metadata_marker(std::uint8_t marker);

}  // namespace kestrova
