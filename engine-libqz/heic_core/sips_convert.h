// A HEIC file converted to JPEG by the system image tool. The tool writes
// into the engine's private scratch folder under a random name; the result
// is read back and the file removed before the call returns.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine-core/sips_runner.h"
#include "engine-libqz/core_calls.h"

namespace kestrova {

// At full size, or with its longer side at most `long_edge`. Errors: the
// input's admission, "HEIC: random", the runner's, the core's corrupt-file
// error when the tool found the coded data damaged, "HEIC: sips could not
// convert" and "HEIC: converted file unreadable".
Expected<Bytes> sips_convert(const std::string& input, const std::string& scratch,
                             std::optional<std::uint32_t> long_edge, const CancelToken& cancel,
                             const SystemTool& tool = system_image_tool());

}  // namespace kestrova
