// The planar route of optimize, taken when a watermark is asked: the image
// decoded to 8-bit planes, resampled to the planned size, watermarked in
// RGB or grey (only the blocks the mark reaches), written back where the
// mark drew, encoded to a baseline JPEG and recompressed by the compression
// core. The core lock is held only around the decode and the recompression.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "engine-core/jpeg/frame.h"
#include "engine-libqz/core_calls.h"
#include "engine-libqz/planes/planes.h"
#include "engine-libqz/resize_plan.h"
#include "engine-protocol/cancel_token.h"
#include "engine-protocol/expected.h"
#include "engine-protocol/request.h"
#include "engine-watermark/mark_cache.h"
#include "engine-watermark/watermark_placement.h"

namespace kestrova {

// The parts of the backend the route uses.
struct PlanarBackend {
  CoreCalls& core;
  MarkCache& marks;
};

struct PlanarResult {
  // The core's answer; a status other than Success is the caller's to map.
  CoreResult result;
  // In displayed coordinates of the encoded image; none when the core
  // failed before the watermark was drawn.
  std::optional<WatermarkPlacement> placement;
};

// The logo file of the request's watermark, when its mark is a logo.
std::optional<std::string_view> watermark_logo_path(const OptimizeRequest& request);

// Decodes `jpeg` (whose frame header is `frame`) with the core, lets it go
// and goes on with recompress_planes; `metadata` must be another buffer. A
// decoded layout other than one grey plane or three planes with whole chroma
// factors of 1, 2 or 4 is refused with "watermark: the decoded layout is not
// one we take".
Expected<PlanarResult> recompress_via_planes(PlanarBackend backend, Bytes jpeg, const FrameInfo& frame,
                                             const Bytes& metadata, const ResizePlan& plan,
                                             const OptimizeRequest& request, std::optional<std::string_view> logo_path,
                                             const CancelToken& cancel);

// Resamples, watermarks and encodes the planes at quality 92. The Exif
// orientation and ICC profile come from `metadata`. An odd width is padded
// for the encoder and the frame header trimmed back afterwards, so no
// column is lost.
Expected<PlanarResult> recompress_planes(PlanarBackend backend, Planes planes, const Bytes& metadata,
                                         const ResizePlan& plan, const OptimizeRequest& request,
                                         std::optional<std::string_view> logo_path, const CancelToken& cancel);

}  // namespace kestrova
