/*
 * Takes an input file to a delivered JPEG, or to a skip or an error. optimize_file sniffs and
 * reads the input, then hands HEIC to the HEIC road and the rest to optimize_jpeg, which checks
 * the image, plans its size and picks a road. The plain road calls the core directly, the planar
 * one goes through optimize_planar, and both end in finish_output, which moves the metadata over
 * and creates the output. Cancellation is checked between the long steps.
 */
#include "engine-libqz/optimize.h"

#include <cstring>
#include <span>

#include "engine-core/admit.h"
#include "engine-core/deliver.h"
#include "engine-core/jpeg/completeness.h"
#include "engine-core/jpeg/exif_orientation.h"
#include "engine-core/jpeg/exif_thumbnail.h"
#include "engine-core/jpeg/frame.h"
#include "engine-core/jpeg/jfif_thumbnail.h"
#include "engine-core/jpeg/metadata_source.h"
#include "engine-core/jpeg/product_marker.h"
#include "engine-core/jpeg/segments.h"
#include "engine-core/jpeg/transplant.h"
#include "engine-core/sniff.h"
#include "engine-core/thumb_exif.h"
#include "engine-libqz/heic_core/heic_road.h"
#include "engine-libqz/planes/planar_route.h"
#include "engine-libqz/resize_plan.h"

namespace kestrova {
namespace {

constexpr std::uint32_t kMinSide = 32;
constexpr const char* kDetailBase = "core Best";

// Joins the notes in the order they were added: a single "watermark iccFallback" gives "core Best;
// watermark iccFallback".
std::string detail_of(const Notes& notes) {
  std::string detail = kDetailBase;
  for (const std::string& note : notes) detail += "; " + note;
  return detail;
}

// The error is scoped to this one file. core_code stays empty unless the caller passes one.
EngineError file_error(ErrorKind kind, std::string message, std::optional<std::string> core_code = std::nullopt) {
  EngineError e;
  e.message = std::move(message);
  e.kind = kind;
  e.scope = ErrorScope::file;
  e.core_code = std::move(core_code);
  return e;
}

Skipped skipped(SkipReason reason, std::size_t source_bytes) {
  return Skipped{reason, static_cast<std::uint64_t>(source_bytes)};
}

// What the output takes from an input that is its own metadata source: its
// header, all that the metadata readers look at. A header that does not end
// at a scan is kept whole, so that they see exactly what they would have.
Bytes own_metadata(const Bytes& input) {
  const std::size_t length = header_length(input).value_or(input.size());
  return Bytes(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(length));
}

// The watermark's road: decoded planes, the mark drawn into them, encoded
// again by the core. The input goes once the core has decoded it; only its
// header stays for the metadata, when it is its own source.
Expected<OptimizeOutcome> optimize_planar(PlanarBackend backend, const OptimizeRequest& request, Bytes input,
                                          const FrameInfo& frame, const ResizePlan& plan,
                                          std::optional<Bytes> separate_metadata, const JobContext& job, Notes notes) {
  // The size and the metadata must both be taken before the input is moved into the recompression;
  // after that it can no longer be read here.
  const std::size_t source_bytes = input.size();
  const Bytes metadata = separate_metadata ? std::move(*separate_metadata) : own_metadata(input);
  Expected<PlanarResult> planar = recompress_via_planes(backend, std::move(input), frame, metadata, plan, request,
                                                        watermark_logo_path(request), *job.token);
  if (!planar) return std::move(planar).error();
  if (auto cancelled = check_cancelled(*job.token)) return *cancelled;
  if (planar->placement && planar->placement->icc_fallback) notes.push_back("watermark iccFallback");
  return finish_output(planar->result, plan, metadata, source_bytes, notes, planar->placement,
                       request.temp_output.path, *job.token);
}

// A watermarked output's Exif or JFIF extension thumbnail shows the mark
// too: made from the encoded output, in the old thumbnail's size class, and
// only when the metadata has a thumbnail to replace. Empty when it cannot
// be made; the transplant then takes the old one out.
std::vector<std::uint8_t> marked_thumbnail(const Bytes& metadata, const Bytes& encoded, const FrameInfo& frame) {
  // The Exif thumbnail decides the size when there is one; the JFIF extension is searched only
  // without it.
  std::optional<std::uint32_t> old_side;
  if (const std::optional<ExifThumbnailFound> exif = find_exif_thumbnail_in_jpeg(metadata)) {
    old_side = exif->long_side;
  } else {
    old_side = find_jfxx_thumbnail_in_jpeg(metadata);
  }
  if (!old_side) return {};
  return make_exif_thumbnail(encoded, frame, exif_thumbnail_side(*old_side)).value_or(Bytes{});
}

}  // namespace

// The shared end of the roads. The status, the frame, the size and the transplant are each settled
// before the output is created, so a refusal at those steps leaves no file from this call. After
// the creation nothing can fail the job any more.
Expected<OptimizeOutcome> finish_output(const CoreResult& result, const ResizePlan& plan, const Bytes& metadata,
                                        std::size_t source_bytes, const Notes& notes,
                                        const std::optional<WatermarkPlacement>& placement,
                                        const std::string& temp_path, const CancelToken& cancel) {
  // A status can mean a skip, an error or neither. A skip is a successful outcome that carries the
  // source size, and only neither goes on.
  const StatusOutcome outcome = status_to_error(result.status);
  if (const auto* reason = std::get_if<SkipReason>(&outcome)) return OptimizeOutcome{skipped(*reason, source_bytes)};
  if (const auto* error = std::get_if<EngineError>(&outcome)) return *error;

  const std::string code = core_code_text(result.status);
  const std::optional<FrameInfo> frame = frame_info(result.bytes);
  if (!frame) return file_error(ErrorKind::encode_failed, "the core returned no JPEG", code);
  // Only a resize has a size to compare with: a plan of 1000x750 refuses a frame of 1000x749.
  // Otherwise the frame's own size is taken as it is.
  if (plan.resize && (frame->width != plan.width || frame->height != plan.height))
    return file_error(ErrorKind::encode_failed, "the core's resize gave another size", code);

  TransplantOptions options;
  // A resized picture no longer has the size its source metadata may record, so the new frame's
  // size goes along for patching.
  options.patch_size = plan.resize || placement.has_value();
  options.width = frame->width;
  options.height = frame->height;
  options.drop_source_marks = true;
  options.keep_encoder_marks = true;
  options.cancel = &cancel;
  // Declared outside the branch so that its bytes still exist when the transplant runs.
  Bytes thumbnail;
  if (placement) {
    thumbnail = marked_thumbnail(metadata, result.bytes, *frame);
    options.replace_thumbnail = true;
    options.thumbnail = thumbnail;
  }
  OrErrorText<std::vector<std::uint8_t>> transplanted = transplant_metadata(metadata, result.bytes, options);
  if (!transplanted) {
    // A cancelled token may be why the transplant stopped, so it is asked first; otherwise a
    // cancelled job would be reported as encode_failed.
    if (auto cancelled = check_cancelled(cancel)) return *cancelled;
    return file_error(ErrorKind::encode_failed, transplanted.error());
  }

  Expected<CreatedFile> created = deliver_output(temp_path, *transplanted);
  if (!created) return std::move(created).error();

  Optimized done;
  done.detail = detail_of(notes);
  // Counts the file as delivered, metadata included, not the core's bare result.
  done.bytes = transplanted->size();
  done.source_bytes = source_bytes;
  done.width = frame->width;
  done.height = frame->height;
  done.watermarked = placement;
  // Without a resize the field stays empty rather than false.
  if (plan.resize) done.resized = true;
  done.delivered = DeliveredFile{created->dev, created->ino};
  return OptimizeOutcome{done};
}

// Runs the checks on the input before any recompression, so a refused file never reaches the core.
// start carries what the HEIC road prepared: metadata, notes and an orientation.
Expected<OptimizeOutcome> optimize_jpeg(CoreCalls& core, MarkCache& marks, const OptimizeRequest& request,
                                        Bytes input, const JobContext& job, JpegRoadStart start) {
  if (!has_jpeg_signature(input)) return file_error(ErrorKind::unsupported, "not a JPEG");
  const std::optional<FrameInfo> frame = frame_info(input);
  if (!frame) return file_error(ErrorKind::corrupt, "no frame header", "core.Corrupt");
  // JPEG allows a height of 0 in the frame header, with the real one given after the first scan.
  // This must come before the kMinSide test, which would report such a file as too small.
  if (frame->width == 0 || frame->height == 0)
    return file_error(ErrorKind::unsupported, "unsupported JPEG: no size in the frame header");
  // The limit itself still passes: 32000x16000 is exactly 512 megapixels and is taken, 32001x16000
  // is not.
  if (over_megapixel_limit(frame->width, frame->height)) return file_error(ErrorKind::too_large, "over the megapixel limit");
  if (!is_complete_jpeg(input))
    return file_error(ErrorKind::corrupt, "truncated: the image ends before its end marker", "core.Corrupt");
  // One short side is enough: 31x4000 is skipped, 32x32 is not.
  if (frame->width < kMinSide || frame->height < kMinSide)
    return OptimizeOutcome{skipped(SkipReason::too_small, input.size())};

  const ResizePlan plan = resize_target(frame->width, frame->height, exif_orientation(input), request);
  // A marker ends the job only when the plan asks for it. The same flag goes to the core below.
  if (plan.skip_if_marked && has_product_marker(input))
    return OptimizeOutcome{skipped(SkipReason::already_optimized, input.size())};

  // The header the HEIC road prepared, else the request's metadata source,
  // else the input itself.
  const bool separate_source = start.metadata.has_value() || request.metadata_source.has_value();
  Bytes metadata_source;
  if (start.metadata) {
    metadata_source = std::move(*start.metadata);
  } else if (request.metadata_source) {
    Expected<std::vector<std::uint8_t>> read = read_metadata_source(request.metadata_source->path);
    // A named source that cannot be read fails the job; there is no fallback to the input's own
    // metadata.
    if (!read) return std::move(read).error();
    metadata_source = std::move(read).value();
  }

  if (auto cancelled = check_cancelled(*job.token)) return *cancelled;
  Notes& notes = start.notes;
  if (const std::string_view word = orientation_note_word(start.orientation); !word.empty())
    notes.push_back("heic orientation " + std::string(word));
  if (plan.planar) {
    std::optional<Bytes> separate_metadata;
    // Left empty, this tells optimize_planar to copy the header out of the input. Both buffers may
    // be moved from here on, so this branch has to return.
    if (separate_source) separate_metadata = std::move(metadata_source);
    return optimize_planar({core, marks}, request, std::move(input), *frame, plan, std::move(separate_metadata), job,
                           notes);
  }
  // A reference, not a copy: the input must stay unchanged until finish_output has read the
  // metadata, and the comparison with the core's result needs it too.
  const Bytes& metadata = separate_source ? metadata_source : input;
  // A width and height of 0 ask the core for no resize.
  Expected<CoreResult> result = core.recompress_jpeg(input, plan.resize ? plan.width : 0, plan.resize ? plan.height : 0,
                                                     plan.check_highly_compressed, plan.skip_if_marked);
  if (!result) return std::move(result).error();
  if (auto cancelled = check_cancelled(*job.token)) return *cancelled;

  // When the core could not make the file smaller it hands the input back
  // unchanged; that is no recompression and is not delivered as one.
  if (result->status.code == CoreStatusCode::success && result->bytes == input)
    return OptimizeOutcome{skipped(SkipReason::already_compressed, input.size())};
  // No mark is drawn on this road, so there is no placement and finish_output makes no new
  // thumbnail.
  return finish_output(*result, plan, metadata, input.size(), notes, std::nullopt, request.temp_output.path,
                       *job.token);
}

Expected<OptimizeOutcome> optimize_file(CoreCalls& core, MarkCache& marks, const OptimizeRequest& request,
                                        const FileTarget& input, const JobContext& job, const HeicTools& heic) {
  Expected<bool> is_heic = sniff_input(input.path);
  if (!is_heic) return std::move(is_heic).error();
  const bool was_heic = job.sniffed == SniffedAtDispatch::heic;
  // was_heic is also false for a job that was not sniffed, so that case is excluded first; without
  // it, each HEIC file in such a job would be refused as changed. The test comes before the whole
  // file is read.
  if (job.sniffed != SniffedAtDispatch::not_sniffed && *is_heic != was_heic) {
    EngineError e = file_error(ErrorKind::io, "the file changed type since it was admitted");
    e.detail = "typeChanged";
    e.direction = Direction::read;
    return e;
  }
  Expected<std::vector<std::uint8_t>> bytes = read_input(input.path);
  if (!bytes) return std::move(bytes).error();
  if (*is_heic) return optimize_heic(core, marks, request, std::move(bytes).value(), job, heic);
  // Whatever is not HEIC comes here, and the signature check in optimize_jpeg refuses what is not
  // a JPEG either.
  return optimize_jpeg(core, marks, request, std::move(bytes).value(), job);
}

}  // namespace kestrova
