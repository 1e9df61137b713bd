/*
 * Searches comment segments for the product text, using the shared marker walk to find them, so
 * the coded image is never searched.
 */
#include "engine-core/jpeg/product_marker.h"

#include <algorithm>

#include "engine-core/jpeg/segments.h"

namespace kestrova {
namespace {

std::uint8_t fold_ascii_letter(std::uint8_t byte) {
  return byte >= 'A' && byte <= 'Z' ? static_cast<std::uint8_t>(byte + ('a' - 'A')) : byte;
}

}  // namespace

bool mentions_product(std::span<const std::uint8_t> bytes) {
  const auto found = std::search(bytes.begin(), bytes.end(), kProductText.begin(), kProductText.end(),
                                 [](std::uint8_t byte, char wanted) {
                                   // Only the byte from the file is folded, so kProductText has to
                                   // stay in lower case: a capital in it could never match. The
                                   // file's 'K' (0x4B) becomes 'k' (0x6B) before the comparison.
                                   return fold_ascii_letter(byte) == static_cast<std::uint8_t>(wanted);
                                 });
  return found != bytes.end();
}

bool has_product_marker(std::span<const std::uint8_t> jpeg) {
  const OrErrorText<SegmentScan> scan = scan_segments(jpeg);
  if (!scan) return false;
  return std::any_of(scan->segments.begin(), scan->segments.end(), [jpeg](const JpegSegment& segment) {
    return segment.marker == jpeg_marker::kCom && mentions_product(segment_payload(jpeg, segment));
  });
}

}  // namespace kestrova
