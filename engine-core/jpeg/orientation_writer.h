// Writing the Exif orientation of a JPEG: the value of an existing tag is
// overwritten in place; a missing tag is added by rebuilding IFD0 at the end
// of the Exif data; a JPEG without Exif gets a minimal Exif segment. Anything
// that cannot be edited safely leaves the bytes exactly as they were.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace kestrova {

enum class OrientationOutcome : std::uint8_t {
  unchanged = 0,    // nothing written
  already_set = 1,  // the tag held the wanted value
  added = 2,        // a tag, or a whole Exif segment, was inserted
  replaced = 3,     // the tag's value was overwritten
  too_big = 4,      // the APP1 segment would have grown too long
};

// "added", "replaced", "tooBig"; empty for the outcomes no note reports.
std::string_view orientation_note_word(OrientationOutcome outcome);

struct OrientedJpeg {
  std::vector<std::uint8_t> bytes;
  OrientationOutcome outcome = OrientationOutcome::unchanged;
};

// The wanted value is `orientation` when it lies in 1 to 8, otherwise 1.
OrientedJpeg set_exif_orientation(std::span<const std::uint8_t> jpeg, std::optional<std::uint32_t> orientation);

}  // namespace kestrova
