// Reading the file a request names as its metadata source: another JPEG whose
// APPn and comment segments are to be carried into the output.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine-protocol/expected.h"

namespace kestrova {

// Only the header of a metadata source is used, so a larger file is refused
// rather than read.
inline constexpr std::uint64_t kMetadataSourceLimit = 33'554'432;

// The whole file, admitted like any input. It must begin with FF D8;
// nothing else is checked, so a header without image data is accepted.
// Errors: admission and read failures as every input has them, and
// "metadata source too large" or "metadata source is not a JPEG header"
// (kind io, scope file).
Expected<std::vector<std::uint8_t>> read_metadata_source(std::string_view path);

}  // namespace kestrova
