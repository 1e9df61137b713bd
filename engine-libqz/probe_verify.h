// The backend's two read-only operations: what a file is, and whether a
// written JPEG is complete and decodable.
#pragma once

#include <string>

#include "engine-libqz/core_calls.h"
#include "engine-libqz/image_results.h"
#include "engine-protocol/expected.h"

namespace kestrova {

Expected<ProbeInfo> probe_file(CoreCalls& core, const std::string& path);

// False for every check that fails; only a poisoned core lock is an error.
Expected<bool> verify_file(CoreCalls& core, const std::string& path);

// Bytes of working memory an optimize of this frame takes, per megapixel:
// less for subsampled colour and grey images.
double memory_factor(const struct FrameInfo& frame);

}  // namespace kestrova
