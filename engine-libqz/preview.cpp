#include "engine-libqz/preview.h"

#include <algorithm>

#include "engine-core/admit.h"
#include "engine-core/deliver.h"
#include "engine-core/jpeg/frame.h"
#include "engine-core/jpeg/segments.h"
#include "engine-core/sips_size.h"
#include "engine-core/sniff.h"
#include "engine-core/thumb.h"
#include "engine-libqz/heic_core/sips_convert.h"
#include "engine-libqz/heif_box/primary_items.h"

namespace kestrova {
namespace {

// The largest file delivered as its own preview; a heavier one is
// re-encoded, which makes it far lighter to load and show.
constexpr std::size_t kLargestFileAsPreview = 32 * 1024 * 1024;

EngineError file_error(ErrorKind kind, std::string message) {
  EngineError e = engine_error(kind, std::move(message));
  e.scope = ErrorScope::file;
  return e;
}

Expected<PreviewResult> deliver_preview(std::span<const std::uint8_t> jpeg, const std::string& output,
                                        const char* no_jpeg_message, ErrorKind kind = ErrorKind::encode_failed) {
  const std::optional<FrameInfo> frame = frame_info(jpeg);
  if (!frame) return file_error(kind, no_jpeg_message);
  Expected<CreatedFile> created = deliver_output(output, jpeg);
  if (!created) return std::move(created).error();
  return PreviewResult{jpeg.size(), frame->width, frame->height};
}

Expected<PreviewResult> preview_heic(const std::string& input, std::uint32_t max_edge, const std::string& output,
                                     const JobContext& job, const SystemTool& image_tool) {
  // The system tool believes whichever item it reads: a file whose items
  // disagree would come back with bands or cut tiles, and without a word.
  Expected<Bytes> bytes = read_input(input);
  if (!bytes) return std::move(bytes).error();
  if (check_primary_items(*bytes) != PrimaryItems::agree) return corrupt_file_error();
  Bytes().swap(*bytes);
  Expected<ImageSize> size = sips_image_size(input, *job.token, image_tool);
  if (!size) return std::move(size).error();
  if (over_megapixel_limit(size->width, size->height)) return file_error(ErrorKind::too_large, "too large to preview");
  Expected<Bytes> converted = sips_convert(input, job.scratch, max_edge, *job.token, image_tool);
  if (!converted) return std::move(converted).error();
  return deliver_preview(*converted, output, "HEIC: no preview", ErrorKind::heic_decode);
}

}  // namespace

Expected<PreviewResult> preview_file(CoreCalls& core, const std::string& input, std::uint32_t max_edge,
                                     const std::string& output, const JobContext& job, const SystemTool& image_tool) {
  // A file that cannot be sniffed goes on as a JPEG, whose read then reports
  // what is wrong with it.
  if (Expected<bool> heic = sniff_input(input); heic && *heic)
    return preview_heic(input, max_edge, output, job, image_tool);
  Expected<std::vector<std::uint8_t>> bytes = read_input(input);
  if (!bytes) return std::move(bytes).error();
  const Bytes& jpeg = *bytes;
  if (!has_jpeg_signature(jpeg)) return file_error(ErrorKind::unsupported, "not a JPEG");
  const std::optional<FrameInfo> frame = frame_info(jpeg);
  if (!frame) return file_error(ErrorKind::corrupt, "no frame header");
  if (over_megapixel_limit(frame->width, frame->height)) return file_error(ErrorKind::too_large, "too large to preview");

  const std::uint32_t long_side = std::max<std::uint32_t>({frame->width, frame->height, 1});
  const bool fits_max_edge = long_side <= max_edge;
  // Small enough in pixels and in bytes: the file itself is the preview.
  if (fits_max_edge && jpeg.size() <= kLargestFileAsPreview)
    return deliver_preview(jpeg, output, "the core returned no JPEG");
  if (auto cancelled = check_cancelled(*job.token)) return *cancelled;

  // A kind of JPEG the thumbnailer cannot decode gets no preview made of it;
  // within max_edge the file itself is still its preview (below).
  if (!fits_max_edge && !system_preview_decodes(*frame))
    return file_error(ErrorKind::unsupported, "no preview for this kind of JPEG");

  // The engine's own thumbnailer first, which re-encodes a large file at its
  // own size; a file it declines for its structure (further pictures after
  // the first, damage) falls through to the core's resize.
  Expected<SystemPreview> system = system_preview(jpeg, *frame, max_edge);
  if (!system) return std::move(system).error();
  if (const auto* made = std::get_if<SystemPreviewJpeg>(&*system))
    return deliver_preview(made->bytes, output, "the system returned no JPEG");
  // The core only shrinks: a file already within max_edge would be asked
  // for a scale of 1.0, which the core always refuses. The file itself, large
  // as it is, is a better answer than that certain failure, and than no
  // preview for a kind of JPEG the thumbnailer cannot decode.
  if (fits_max_edge) return deliver_preview(jpeg, output, "the core returned no JPEG");

  const double scale = std::min(static_cast<double>(std::max<std::uint32_t>(max_edge, 1)) / long_side, 1.0);
  Expected<CoreResult> result = core.resize(jpeg, static_cast<float>(scale));
  if (!result) return std::move(result).error();
  const StatusOutcome outcome = status_to_error(result->status);
  if (std::holds_alternative<SkipReason>(outcome)) return file_error(ErrorKind::encode_failed, "the core gave no preview");
  if (const auto* error = std::get_if<EngineError>(&outcome)) return *error;
  return deliver_preview(result->bytes, output, "the core returned no JPEG");
}

}  // namespace kestrova
