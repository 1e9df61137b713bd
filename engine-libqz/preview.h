// A small JPEG of an input for display, delivered to the request's path.
#pragma once

#include <cstdint>
#include <string>

#include "engine-core/sips_runner.h"
#include "engine-libqz/core_calls.h"
#include "engine-libqz/image_results.h"
#include "engine-protocol/expected.h"
#include "engine-protocol/job_context.h"

namespace kestrova {

// A HEIC input is converted by the system image tool at the preview's size.
Expected<PreviewResult> preview_file(CoreCalls& core, const std::string& input, std::uint32_t max_edge,
                                     const std::string& output, const JobContext& job,
                                     const SystemTool& image_tool = system_image_tool());

}  // namespace kestrova
