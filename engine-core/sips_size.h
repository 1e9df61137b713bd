// The pixel size of an image as the system image tool reports it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "engine-core/sips_runner.h"

namespace kestrova {

struct ImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const ImageSize&) const = default;
};

// Asks "-g pixelWidth -g pixelHeight PATH". The tool echoes the path on its
// first line, so the values are read only from the lines after it: a path
// cannot forge them. Fails with "HEIC: could not read the size" unless the
// tool exits normally with both values; start failures pass through. A size
// of 0 is returned as read: callers apply their own limits.
Expected<ImageSize> sips_image_size(std::string_view path, const CancelToken& cancel,
                                    const SystemTool& tool = system_image_tool());

// The first line that, trimmed of Unicode white space, starts with `key`
// (byte for byte) followed by an unsigned decimal number below 2^32 with an
// optional "+": that number. Lines end at line feeds; a carriage return
// before one is dropped; invalid UTF-8 reads as U+FFFD.
std::optional<std::uint32_t> find_sips_value(std::string_view text, std::string_view key);

}  // namespace kestrova
