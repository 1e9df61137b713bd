// The optimize operation: one JPEG (or HEIC) file in, a smaller JPEG out as
// a new hidden temporary file, or a skip with its reason.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine-core/jpeg/orientation_writer.h"
#include "engine-core/sips_runner.h"
#include "engine-libqz/core_calls.h"
#include "engine-libqz/heic_core/heic_image.h"
#include "engine-libqz/image_results.h"
#include "engine-libqz/resize_plan.h"
#include "engine-protocol/expected.h"
#include "engine-protocol/job_context.h"
#include "engine-protocol/request.h"
#include "engine-watermark/mark_cache.h"
#include "engine-watermark/watermark_placement.h"

namespace kestrova {

// What the HEIC road decodes and converts with; tests put stand-ins here.
struct HeicTools {
  HeicDecoderCalls decoder = kHeicDecoder;
  const SystemTool* image_tool = &system_image_tool();
};

// A watermark, when asked, is drawn with the marks kept in `marks`.
Expected<OptimizeOutcome> optimize_file(CoreCalls& core, MarkCache& marks, const OptimizeRequest& request,
                                        const FileTarget& input, const JobContext& job, const HeicTools& heic = {});

// Short texts gathered on the way; the outcome's detail is "core Best"
// followed by "; " and each note in order.
using Notes = std::vector<std::string>;

// What the HEIC system road hands the JPEG road that it runs on the
// converted file: its notes, and, when the request named a metadata source,
// the header it prepared from it with the orientation it wrote there.
struct JpegRoadStart {
  Notes notes;
  std::optional<Bytes> metadata;
  OrientationOutcome orientation = OrientationOutcome::unchanged;
};

// Takes the input, so that the watermark's road can let it go once the core
// has decoded it.
Expected<OptimizeOutcome> optimize_jpeg(CoreCalls& core, MarkCache& marks, const OptimizeRequest& request,
                                        Bytes input, const JobContext& job, JpegRoadStart start = {});

// Checks the core's output, carries the metadata source's segments over and
// delivers the result to the request's temporary path; shared by the roads.
// `placement` is where a watermark landed, when one was drawn. A cancel
// is heard between the metadata's segments.
Expected<OptimizeOutcome> finish_output(const CoreResult& result, const ResizePlan& plan, const Bytes& metadata,
                                        std::size_t source_bytes, const Notes& notes,
                                        const std::optional<WatermarkPlacement>& placement,
                                        const std::string& temp_path, const CancelToken& cancel);

}  // namespace kestrova
