// Reading a logo file named by a request: admitted like any input, at most
// 5 MiB.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine-protocol/expected.h"

namespace kestrova {

// The whole file. Larger than 5 MiB, at admission or because it grew since:
// the logo refusal "over 5 MB"; other admission and read errors unchanged.
Expected<std::vector<std::uint8_t>> read_logo(std::string_view path);

}  // namespace kestrova
