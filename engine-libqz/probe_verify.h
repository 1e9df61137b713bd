// The backend's two read-only operations: what a file is, and whether a
// written JPEG is complete and decodable.
#pragma once

#include <string>

#include "engine-core/sips_runner.h"
#include "engine-libqz/core_calls.h"
#include "engine-libqz/image_results.h"
#include "engine-protocol/expected.h"

namespace kestrova {

// A HEIC file is planned from the start of the file; when the plan refuses
// it, the system image tool tells its size.
Expected<ProbeInfo> probe_file(CoreCalls& core, const std::string& path, const CancelToken& cancel,
                               const SystemTool& image_tool = system_image_tool());

// False for every check that fails; only a poisoned core lock is an error.
Expected<bool> verify_file(CoreCalls& core, const std::string& path);

// Bytes of working memory an optimize of this frame takes, per megapixel:
// less for subsampled colour and grey images.
double memory_factor(const struct FrameInfo& frame);

}  // namespace kestrova
