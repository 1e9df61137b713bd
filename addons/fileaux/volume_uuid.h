// volumeUuid: the UUID of the file system that holds a path, as 36
// upper-case hexadecimal characters, or nothing when it has none to give.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova::fileaux {

// Nothing for an all-zero UUID, which names no volume.
std::optional<std::string> format_volume_uuid(const std::array<unsigned char, 16>& bytes);

// Never fails: every failure is nothing.
std::optional<std::string> volume_uuid(std::string_view path);

}  // namespace kestrova::fileaux
