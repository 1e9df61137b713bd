#include "engine-core/jpeg/completeness.h"

#include <cstddef>
#include <cstring>
#include <optional>

#include "engine-core/jpeg/segments.h"

namespace kestrova {
namespace {

using Bytes = std::span<const std::uint8_t>;

bool is_restart(std::uint8_t code) { return code >= jpeg_marker::kRst0 && code <= jpeg_marker::kRst7; }

// From the first byte of entropy-coded data, the position of the 0xFF that
// introduces the next marker. Stuffed zeros and restart markers belong to the
// coded data. Nothing when the data ends first.
std::optional<std::size_t> next_marker_after_scan(Bytes jpeg, std::size_t position) {
  while (position < jpeg.size()) {
    const void* found = std::memchr(jpeg.data() + position, 0xFF, jpeg.size() - position);
    if (found == nullptr) return std::nullopt;
    std::size_t code_index = static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - jpeg.data());
    while (code_index < jpeg.size() && jpeg[code_index] == 0xFF) ++code_index;
    if (code_index >= jpeg.size()) return std::nullopt;
    const std::uint8_t code = jpeg[code_index];
    if (code != 0x00 && !is_restart(code)) return code_index - 1;
    position = code_index + 1;
  }
  return std::nullopt;
}

}  // namespace

bool is_complete_jpeg(Bytes jpeg) {
  if (!has_jpeg_signature(jpeg)) return false;
  std::size_t position = 2;
  for (;;) {
    const MarkerStep step = step_marker(jpeg, position);
    if (step.kind == MarkerStep::Kind::end_of_image) return true;
    if (step.kind != MarkerStep::Kind::segment) return false;
    position = step.segment.end;
    if (step.segment.marker == jpeg_marker::kSos) {
      const std::optional<std::size_t> marker = next_marker_after_scan(jpeg, position);
      if (!marker) return false;
      position = *marker;
    }
  }
}

}  // namespace kestrova
