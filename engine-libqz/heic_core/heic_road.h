// The HEIC road of optimize. The core road decodes the primary image with
// the engine's own decoder and encodes the planes with the compression core;
// the system road converts the file with the system image tool, delivers
// the converted JPEG to the request's converted temporary path and runs the
// JPEG road on it. A fixed sequence of checks picks the road, and every
// reason to leave the core road is kept in the outcome's detail.
#pragma once

#include "engine-libqz/optimize.h"

namespace kestrova {

// `input` is the whole file, which the road owns from here on.
Expected<OptimizeOutcome> optimize_heic(CoreCalls& core, MarkCache& marks, const OptimizeRequest& request, Bytes input,
                                        const JobContext& job, const HeicTools& tools = {});

}  // namespace kestrova
