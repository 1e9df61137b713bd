// The optimize operation: one JPEG (or HEIC) file in, a smaller JPEG out as
// a new hidden temporary file, or a skip with its reason.
#pragma once

#include "engine-libqz/core_calls.h"
#include "engine-libqz/image_results.h"
#include "engine-protocol/expected.h"
#include "engine-protocol/job_context.h"
#include "engine-protocol/request.h"

namespace kestrova {

Expected<OptimizeOutcome> optimize_file(CoreCalls& core, const OptimizeRequest& request, const FileTarget& input,
                                        const JobContext& job);

}  // namespace kestrova
