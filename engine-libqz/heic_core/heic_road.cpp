#include "engine-libqz/heic_core/heic_road.h"

#include "engine-core/admit.h"
#include "engine-core/deliver.h"
#include "engine-core/jpeg/exif_orientation.h"
#include "engine-core/jpeg/icc_profile.h"
#include "engine-core/jpeg/metadata_segments.h"
#include "engine-core/jpeg/metadata_source.h"
#include "engine-core/jpeg/transplant.h"
#include "engine-core/sips_size.h"
#include "engine-libqz/heic_core/heic_layout.h"
#include "engine-libqz/heic_core/jpeg_side_limit.h"
#include "engine-libqz/heic_core/nclx_profile.h"
#include "engine-libqz/heic_core/sips_convert.h"
#include "engine-libqz/heif_box/heic_decodable.h"
#include "engine-libqz/heif_box/heic_plan.h"
#include "engine-libqz/heif_box/primary_colour.h"
#include "engine-libqz/heif_box/primary_items.h"
#include "engine-libqz/planes/planar_route.h"

namespace kestrova {
namespace {

constexpr std::uint32_t kMinSide = 32;

const CoreStatus kCorrupt = CoreStatus::from_raw(3);
const CoreStatus kUnsupported = CoreStatus::from_raw(11);
// What the core answers for planes it cannot encode.
const CoreStatus kEncoderFailed = CoreStatus::from_raw(9);

// Why the system road was taken, and the core status whose name goes with it.
struct SystemRoadReason {
  CoreStatus status;
  const char* word;
};

EngineError file_error(ErrorKind kind, std::string message) {
  EngineError e = engine_error(kind, std::move(message));
  e.scope = ErrorScope::file;
  return e;
}

EngineError over_the_limit(bool heic_prefix) {
  return file_error(ErrorKind::too_large, heic_prefix ? "HEIC: over the megapixel limit" : "over the megapixel limit");
}

bool over_limit(std::uint64_t pixels) { return static_cast<double>(pixels) / 1e6 > kMaxMegapixels; }

OptimizeOutcome too_small() { return OptimizeOutcome{Skipped{SkipReason::too_small, std::nullopt}}; }

std::string system_road_note(const SystemRoadReason& reason) {
  return "heic os route (" + core_code_text(reason.status) + ") " + reason.word;
}

// "heic metadata left out Dropped { exif: true, xmp: false, icc: false }"
std::string left_out_note(const MetadataSegments& segments) {
  const auto flag = [](bool left_out) { return left_out ? "true" : "false"; };
  return std::string("heic metadata left out Dropped { exif: ") + flag(segments.exif_left_out) +
         ", xmp: " + flag(segments.xmp_left_out) + ", icc: " + flag(segments.icc_left_out) + " }";
}

class HeicRoad {
 public:
  HeicRoad(CoreCalls& core, MarkCache& marks, const OptimizeRequest& request, const JobContext& job,
           const HeicTools& tools)
      : core_(core), marks_(marks), request_(request), job_(job), tools_(tools) {}

  Expected<OptimizeOutcome> run(Bytes input);

 private:
  Expected<OptimizeOutcome> core_road(std::unique_ptr<HeicImage> image, const HeicLayout& layout);
  Expected<OptimizeOutcome> system_road(const SystemRoadReason& reason);

  CoreCalls& core_;
  MarkCache& marks_;
  const OptimizeRequest& request_;
  const JobContext& job_;
  const HeicTools& tools_;
  // The profile the output gets for pixels described only by nclx.
  Bytes added_icc_;
  // Items that disagree: the system tool would believe the wrong one and
  // draw the picture garbled without a word, so only the core road may show
  // this file.
  bool items_disagree_ = false;
};

Expected<OptimizeOutcome> HeicRoad::run(Bytes input) {
  // The system road reads the file itself: the bytes go before it starts.
  const auto convert = [&](const SystemRoadReason& reason) {
    Bytes().swap(input);
    return system_road(reason);
  };
  added_icc_ = added_icc_profile(read_primary_colour(input));
  // Items that disagree make a file no decoder can be trusted with, but
  // for a grid whose tiles' ispe alone is wrong: the engine's decoder lays
  // those tiles out by their coded size.
  const PrimaryItems items = check_primary_items(input);
  if (primary_picture_lost(items)) return corrupt_file_error();
  items_disagree_ = items != PrimaryItems::agree;
  const HeifResult<HeicPlan> planned = plan_heic(input, false);
  if (!planned) {
    switch (planned.error()) {
      case HeifRefusal::damaged:
        // The picture's own coded data cut short: the system tool would
        // fill the loss with made-up blocks.
        if (primary_coded_data_damaged(input)) return corrupt_file_error();
        return convert({kCorrupt, "damaged"});
      case HeifRefusal::kind: return convert({kUnsupported, "kind"});
      case HeifRefusal::over_limit: return over_the_limit(true);
      default: return convert({kUnsupported, "crop"});
    }
  }
  const HeicPlan& plan = *planned;
  if (over_limit(plan.pixels)) return over_the_limit(false);
  if (plan.mirror) return convert({kUnsupported, "mirror"});
  if (!heic_decodable(input)) return convert({kUnsupported, "decoder"});

  Expected<OpenedHeic> opened = open_heic(core_, std::move(input), tools_.decoder);
  if (!opened) return std::move(opened).error();
  if (const CoreStatus* status = std::get_if<CoreStatus>(&*opened)) return system_road({*status, "decoder"});
  std::unique_ptr<HeicImage> image = std::move(std::get<std::unique_ptr<HeicImage>>(*opened));

  // From here every way out closes the handle before the road goes on.
  const auto leave = [&](const SystemRoadReason& reason) {
    image.reset();
    return system_road(reason);
  };
  const auto width = static_cast<std::uint32_t>(image->width());
  const auto height = static_cast<std::uint32_t>(image->height());
  if (plan.cropped && (width != plan.crop_width || height != plan.crop_height)) return leave({kUnsupported, "crop"});
  if (over_limit(std::uint64_t{width} * height)) return over_the_limit(false);
  if (width < kMinSide || height < kMinSide) return too_small();
  // Decoding a grid costs about as much as its pixels; one no JPEG can hold
  // gets the encoder's refusal before a tile is decoded.
  if (never_fits_a_jpeg(width, height, request_)) return std::get<EngineError>(status_to_error(kEncoderFailed));
  // JPEG readers decode BT.601: the decoder converts other matrices made of
  // R', G' and B' weights, and the system tool takes the rest, as it takes
  // PQ and HLG pictures, which it tone-maps.
  Expected<qzx_heic_colour_t> described = heic_colour(core_, *image);
  if (!described) return std::move(described).error();
  const qzx_heic_colour_t& colour = *described;
  if (colour.matrix_taken == 0) return leave({kUnsupported, "matrix"});
  if (colour.transfer == 16 || colour.transfer == 18) return leave({kUnsupported, "transfer"});
  if (auto cancelled = check_cancelled(*job_.token)) return *cancelled;

  Expected<std::optional<CoreStatus>> decoded = heic_planes(core_, *image, *job_.token);
  if (!decoded) return std::move(decoded).error();
  if (const std::optional<CoreStatus>& status = *decoded) {
    if (status->code == CoreStatusCode::over_cap) {
      EngineError e = over_the_limit(true);
      e.core_code = core_code_text(*status);
      return e;
    }
    if (status->code == CoreStatusCode::out_of_memory) {
      EngineError e = engine_error(ErrorKind::out_of_memory, "the HEIC decoder ran out of memory");
      e.core_code = core_code_text(*status);
      return e;
    }
    // The decoder found the coded data damaged: another decoder would show
    // the same loss as made-up blocks, so the file is refused here.
    if (status->code == CoreStatusCode::corrupt) return corrupt_file_error();
    return leave({*status, "decoder"});
  }
  std::variant<HeicLayout, CoreStatus> checked = check_heic_layout(*image);
  if (const CoreStatus* status = std::get_if<CoreStatus>(&checked)) return leave({*status, "decoder"});
  const HeicLayout& layout = std::get<HeicLayout>(checked);
  if (plan.cropped && (layout.width != plan.crop_width || layout.height != plan.crop_height))
    return leave({kUnsupported, "crop"});
  if (std::uint64_t{layout.width} * layout.height > plan.pixels) return leave({kCorrupt, "damaged"});
  return core_road(std::move(image), layout);
}

Expected<OptimizeOutcome> HeicRoad::core_road(std::unique_ptr<HeicImage> image, const HeicLayout& decoded) {
  HeicLayout layout = decoded;
  if (layout.icc.empty()) layout.icc = added_icc_;
  const auto leave = [&](const SystemRoadReason& reason) {
    image.reset();
    return system_road(reason);
  };
  if (auto cancelled = check_cancelled(*job_.token)) return *cancelled;
  Notes notes = {"heic core route"};

  Bytes header;
  if (request_.metadata_source) {
    Expected<Bytes> source = read_metadata_source(request_.metadata_source->path);
    if (!source) return std::move(source).error();
    header = replace_metadata_segments(std::move(source).value(), layout.icc);
  } else {
    MetadataSegments segments = build_metadata_segments(layout.exif, layout.xmp, layout.icc);
    // The core could carry no longer Exif either: the system tool keeps it.
    if (segments.exif_left_out && layout.exif.size() > kMaxCoreExif) return leave({kUnsupported, "exif"});
    if (segments.exif_left_out || segments.xmp_left_out || segments.icc_left_out)
      notes.push_back(left_out_note(segments));
    header = std::move(segments.bytes);
  }
  OrientedJpeg oriented = set_exif_orientation(header, layout.orientation);
  header = std::move(oriented.bytes);
  if (const std::string_view word = orientation_note_word(oriented.outcome); !word.empty())
    notes.push_back("heic orientation " + std::string(word));
  if (auto cancelled = check_cancelled(*job_.token)) return *cancelled;

  const ResizePlan plan = resize_target(layout.width, layout.height, exif_orientation(header), request_);
  CoreResult result;
  std::optional<WatermarkPlacement> placement;
  if (!plan.planar) {
    if (layout.luma_stride % 2 != 0) return leave({kUnsupported, "stride"});
    Expected<CoreResult> encoded =
        recompress_heic(core_, layout, plan.resize ? plan.width : 0, plan.resize ? plan.height : 0);
    if (!encoded) return std::move(encoded).error();
    result = std::move(encoded).value();
  } else {
    const std::uint64_t chroma_rows = layout.chroma == 1 ? (std::uint64_t{layout.height} + 1) / 2 : layout.height;
    const std::uint64_t chroma_needed =
        std::uint64_t{layout.chroma_stride} * (chroma_rows - 1) + (std::uint64_t{layout.width} + 1) / 2;
    if (layout.luma_stride % 2 != 0 || layout.chroma_stride != layout.luma_stride / 2 ||
        layout.cb.size() < chroma_needed || layout.cr.size() < chroma_needed)
      return leave({kUnsupported, "watermark"});
    Expected<PlanarResult> planar = recompress_planes({core_, marks_}, heic_planes_to_layout(layout), header, plan,
                                                      request_, watermark_logo_path(request_), *job_.token);
    if (!planar) return std::move(planar).error();
    result = std::move(planar->result);
    placement = planar->placement;
    if (placement && placement->icc_fallback) notes.push_back("watermark iccFallback");
  }
  const std::size_t source_bytes = image->input().size();
  image.reset();
  if (auto cancelled = check_cancelled(*job_.token)) return *cancelled;
  return finish_output(result, plan, header, source_bytes, notes, placement, request_.temp_output.path,
                       *job_.token);
}

Expected<OptimizeOutcome> HeicRoad::system_road(const SystemRoadReason& reason) {
  if (items_disagree_) return corrupt_file_error();
  JpegRoadStart start;
  start.notes = {system_road_note(reason)};
  if (!request_.converted_output) return file_error(ErrorKind::io, "HEIC needs convertedTempPath");
  const std::string& input = request_.input.path;
  if (Expected<AdmittedInput> admitted = admit_input(input, kInputSizeLimit); !admitted)
    return std::move(admitted).error();
  Expected<ImageSize> size = sips_image_size(input, *job_.token, *tools_.image_tool);
  if (!size) return std::move(size).error();
  if (over_limit(std::uint64_t{size->width} * size->height)) return over_the_limit(false);
  if (size->width < kMinSide || size->height < kMinSide) return too_small();
  Expected<Bytes> converted = sips_convert(input, job_.scratch, std::nullopt, *job_.token, *tools_.image_tool);
  if (!converted) return std::move(converted).error();
  if (auto cancelled = check_cancelled(*job_.token)) return *cancelled;
  if (!added_icc_.empty() && !collect_icc_profile(*converted)) *converted = with_icc_profile(*converted, added_icc_);

  Bytes delivered_bytes;
  if (request_.metadata_source) {
    Expected<Bytes> source = read_metadata_source(request_.metadata_source->path);
    if (!source) return std::move(source).error();
    const Bytes icc = collect_icc_profile(*converted).value_or(Bytes{});
    OrientedJpeg oriented =
        set_exif_orientation(replace_metadata_segments(std::move(source).value(), icc), exif_orientation(*converted));
    OrErrorText<Bytes> transplanted = transplant_metadata(oriented.bytes, *converted, {});
    if (!transplanted) return file_error(ErrorKind::encode_failed, transplanted.error());
    delivered_bytes = std::move(transplanted).value();
    start.metadata = std::move(oriented.bytes);
    start.orientation = oriented.outcome;
  }
  const Bytes& to_deliver = request_.metadata_source ? delivered_bytes : *converted;
  const std::string& converted_path = request_.converted_output->path;
  Expected<CreatedFile> created = deliver_output(converted_path, to_deliver);
  if (!created) return std::move(created).error();

  // The converted file was delivered before the JPEG road ran; when that
  // road fails, it is taken back, but only while it is still this job's file.
  Expected<OptimizeOutcome> outcome =
      optimize_jpeg(core_, marks_, request_, std::move(converted).value(), job_, std::move(start));
  if (!outcome) {
    remove_delivered_output(converted_path, *created);
    return outcome;
  }
  if (auto* done = std::get_if<Optimized>(&outcome->result)) done->converted = DeliveredFile{created->dev, created->ino};
  return outcome;
}

}  // namespace

Expected<OptimizeOutcome> optimize_heic(CoreCalls& core, MarkCache& marks, const OptimizeRequest& request, Bytes input,
                                        const JobContext& job, const HeicTools& tools) {
  return HeicRoad(core, marks, request, job, tools).run(std::move(input));
}

}  // namespace kestrova
