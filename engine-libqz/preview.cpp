#include "engine-libqz/preview.h"

#include <algorithm>

#include "engine-core/admit.h"
#include "engine-core/deliver.h"
#include "engine-core/jpeg/frame.h"
#include "engine-core/jpeg/segments.h"
#include "engine-core/thumb.h"

namespace kestrova {
namespace {


EngineError file_error(ErrorKind kind, std::string message) {
  EngineError e = engine_error(kind, std::move(message));
  e.scope = ErrorScope::file;
  return e;
}

Expected<PreviewResult> deliver_preview(std::span<const std::uint8_t> jpeg, const std::string& output,
                                        const char* no_jpeg_message) {
  const std::optional<FrameInfo> frame = frame_info(jpeg);
  if (!frame) return file_error(ErrorKind::encode_failed, no_jpeg_message);
  Expected<CreatedFile> created = deliver_output(output, jpeg);
  if (!created) return std::move(created).error();
  return PreviewResult{jpeg.size(), frame->width, frame->height};
}

}  // namespace

Expected<PreviewResult> preview_file(CoreCalls& core, const std::string& input, std::uint32_t max_edge,
                                     const std::string& output, const JobContext& job) {
  Expected<std::vector<std::uint8_t>> bytes = read_input(input);
  if (!bytes) return std::move(bytes).error();
  const Bytes& jpeg = *bytes;
  if (!has_jpeg_signature(jpeg)) return file_error(ErrorKind::unsupported, "not a JPEG");
  const std::optional<FrameInfo> frame = frame_info(jpeg);
  if (!frame) return file_error(ErrorKind::corrupt, "no frame header");
  if (over_megapixel_limit(frame->width, frame->height)) return file_error(ErrorKind::too_large, "too large to preview");

  const std::uint32_t long_side = std::max<std::uint32_t>({frame->width, frame->height, 1});
  // Small enough already: the file itself is the preview, whatever its size
  // in bytes; asking the core to resize by 1.0 could only fail.
  if (long_side <= max_edge)
    return deliver_preview(jpeg, output, "the core returned no JPEG");
  if (auto cancelled = check_cancelled(*job.token)) return *cancelled;

  // The engine's own thumbnailer first; a file it does not take falls
  // through to the core's resize.
  Expected<SystemPreview> system = system_preview(jpeg, *frame, max_edge);
  if (!system) return std::move(system).error();
  if (const auto* made = std::get_if<SystemPreviewJpeg>(&*system))
    return deliver_preview(made->bytes, output, "the system returned no JPEG");

  const double scale = std::min(static_cast<double>(std::max<std::uint32_t>(max_edge, 1)) / long_side, 1.0);
  Expected<CoreResult> result = core.resize(jpeg, static_cast<float>(scale));
  if (!result) return std::move(result).error();
  const StatusOutcome outcome = status_to_error(result->status);
  if (std::holds_alternative<SkipReason>(outcome)) return file_error(ErrorKind::encode_failed, "the core gave no preview");
  if (const auto* error = std::get_if<EngineError>(&outcome)) return *error;
  return deliver_preview(result->bytes, output, "the core returned no JPEG");
}

}  // namespace kestrova
