// How much memory the engine process uses, as the replies and logs report it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova {

// The physical memory the process holds now: its resident set, in bytes.
std::optional<std::uint64_t> resident_bytes();

// The largest resident set the process has had, in bytes.
std::optional<std::uint64_t> peak_resident_bytes();

// The reply with "footprintBytes" added, or unchanged when the footprint
// cannot be read or the line is no JSON object.
std::string add_footprint(std::string_view reply);

}  // namespace kestrova
