/*
 * Tells what a file is from its first part, and whether a JPEG can be decoded from its full read.
 * A probe reads a growing head and sniffs it, then sends a HEIC to its planner, with the system
 * image tool as fallback, or fills its answer from the JPEG frame header. Verification runs its
 * own checks in order and asks the core last. The two treat failure differently: a probe passes a
 * failed read on as an error, while verification answers false for it and returns only a failed
 * core call as an error.
 */
#include "engine-libqz/probe_verify.h"

#include <cmath>

#include "engine-core/admit.h"
#include "engine-core/jpeg/completeness.h"
#include "engine-core/jpeg/frame.h"
#include "engine-core/jpeg/product_marker.h"
#include "engine-core/jpeg/segments.h"
#include "engine-core/sips_size.h"
#include "engine-core/sniff.h"
#include "engine-libqz/heif_box/heic_plan.h"

namespace kestrova {
namespace {

constexpr std::size_t kFirstProbeRead = 128 * 1024;
constexpr std::size_t kMaxProbeRead = 32 * 1024 * 1024;
constexpr std::uint64_t kMaxHeicProbeRead = 16 * 1024 * 1024;
constexpr double kHeicBytesPerPixel = 15;
constexpr std::uint32_t kMinSide = 32;

// Reads the head of a file in doubling passes until the marker walk reaches
// the first scan (or cannot go on), so a probe of a huge photo reads only
// its header.
struct Head {
  Bytes bytes;
  std::uint64_t file_size = 0;
};

// Pass n asks for 128 KiB times 2^(n-1), so the head grows to 128, 384, 896 KiB and so on. After
// eight full passes it holds 32640 KiB, and the ninth is cut to the last 128 KiB, which ends it at
// exactly 32 MiB. A head that stops early or fails the marker walk is still returned: the caller
// judges what it holds.
Expected<Head> read_head(const std::string& path) {
  Expected<AdmittedInput> admitted = admit_input(path, kInputSizeLimit);
  if (!admitted) return std::move(admitted).error();
  Head result;
  result.file_size = admitted->size;
  Bytes& head = result.bytes;
  std::size_t pass = kFirstProbeRead;
  for (;;) {
    // Cannot wrap below zero, since the loop ends once the head reaches the cap.
    const std::size_t want = std::min(pass, kMaxProbeRead - head.size());
    const std::size_t before = head.size();
    head.resize(before + want);
    Expected<std::size_t> got = read_up_to(admitted->fd.get(), std::span(head).subspan(before));
    if (!got) return std::move(got).error();
    head.resize(before + *got);
    // A short read means the end of the file. A file of exactly 128 KiB fills the first pass, so
    // if its header is still open it takes a second pass, which reads nothing, to end the loop.
    const bool ended = *got < want || head.size() >= kMaxProbeRead;
    if (ended || !has_jpeg_signature(head)) break;
    OrErrorText<SegmentScan> scan = scan_segments(head);
    if (!scan || scan->complete) break;
    pass *= 2;
  }
  return result;
}

// Planned from the first 16 MiB, or sized by the system tool when the plan
// refuses what it sees.
Expected<ProbeInfo> probe_heic(const std::string& path, std::uint64_t file_size, const CancelToken& cancel,
                               const SystemTool& image_tool) {
  Expected<AdmittedInput> admitted = admit_input(path, kInputSizeLimit);
  if (!admitted) return std::move(admitted).error();
  Expected<Bytes> head = read_admitted(*admitted, kMaxHeicProbeRead);
  if (!head) return std::move(head).error();
  ProbeInfo info;
  info.format = ProbeFormat::heic;
  info.bytes = file_size;
  // A refused plan is not yet an error, only a reason to ask the image tool; the probe fails if
  // that fails too.
  if (const HeifResult<HeicPlan> plan = plan_heic(*head, true)) {
    info.width = plan->width;
    info.height = plan->height;
  } else {
    Expected<ImageSize> size = sips_image_size(path, cancel, image_tool);
    if (!size) return std::move(size).error();
    info.width = size->width;
    info.height = size->height;
  }
  info.megapixels = static_cast<double>(info.width) * info.height / 1e6;
  // For 4032 x 3024 this is 12.19 megapixels at 15 bytes a pixel, about 183 million bytes.
  info.memory_estimate_bytes = static_cast<std::uint64_t>(std::floor(info.megapixels * 1e6 * kHeicBytesPerPixel));
  return info;
}

}  // namespace

// The factor is multiplied by the pixel count. Luma at 2x2 over chroma at 1x1 gives ratios 2 and
// 2, hence 7.5; equal sampling gives 1 and 1, hence 12.5. Layouts outside the tested cases, such
// as four components or a zero chroma factor, also take the higher figure, and the zero check
// keeps the divisions below defined.
double memory_factor(const FrameInfo& frame) {
  const auto& c = frame.components;
  if (c.size() == 1) return 7.5;
  if (c.size() == 3 && c[1].h != 0 && c[1].v != 0 && c[1].h == c[2].h && c[1].v == c[2].v) {
    const double h_ratio = static_cast<double>(std::max(c[0].h, c[1].h)) / c[1].h;
    const double v_ratio = static_cast<double>(std::max(c[0].v, c[1].v)) / c[1].v;
    if (h_ratio == 2 && (v_ratio == 1 || v_ratio == 2)) return 7.5;
  }
  return 12.5;
}

Expected<ProbeInfo> probe_file(CoreCalls& core, const std::string& path, const CancelToken& cancel,
                               const SystemTool& image_tool) {
  Expected<Head> read = read_head(path);
  if (!read) return std::move(read).error();
  const Bytes& head_bytes = read->bytes;
  const Bytes* head = &head_bytes;
  const SniffedFormat sniffed = sniff_format(*head);

  // HEIC leaves here, before the signature check below would report it as some other format.
  if (sniffed.kind == FormatKind::heic) return probe_heic(path, read->file_size, cancel, image_tool);
  ProbeInfo info;
  info.bytes = read->file_size;
  // A file of another format is a successful answer with its size but no dimensions, not an error.
  if (!has_jpeg_signature(*head)) {
    info.format = ProbeFormat::other;
    if (sniffed.kind == FormatKind::other) info.real_type = std::string(sniffed.type_name);
    return info;
  }
  const std::optional<FrameInfo> frame = frame_info(*head);
  if (!frame) {
    EngineError e = engine_error(ErrorKind::corrupt, "no frame header");
    e.scope = ErrorScope::file;
    e.core_code = "core.Corrupt";
    return e;
  }
  info.format = ProbeFormat::jpeg;
  info.width = frame->width;
  info.height = frame->height;
  info.megapixels = static_cast<double>(frame->width) * frame->height / 1e6;
  info.chroma_subsampling = std::string(subsampling_name(frame->components));
  info.color_space = std::string(color_space_name(*frame));
  info.progressive = is_progressive(*frame);
  bool marked = false;
  // The core is asked only about frames of at least 32 pixels a side and within the megapixel
  // limit. Otherwise, or when it gives no answer, the marker search in the head alone decides
  // has_marker.
  if (frame->width >= kMinSide && frame->height >= kMinSide && !over_megapixel_limit(frame->width, frame->height)) {
    if (std::optional<CoreInfo> core_info = core.info_of(*head)) marked = core_info->already_marked;
  }
  info.has_marker = marked || has_product_marker(*head);
  info.memory_estimate_bytes = static_cast<std::uint64_t>(std::floor(info.megapixels * 1e6 * memory_factor(*frame)));
  return info;
}

// The header checks come first, so the core is not asked to decode a file that is empty of pixels,
// over the limit or cut short. A status that is not a success gives false; a call that yields no
// status gives an error.
Expected<bool> verify_file(CoreCalls& core, const std::string& path) {
  Expected<std::vector<std::uint8_t>> bytes = read_input(path);
  if (!bytes) return false;
  if (!has_jpeg_signature(*bytes)) return false;
  const std::optional<FrameInfo> frame = frame_info(*bytes);
  if (!frame || frame->width == 0 || frame->height == 0) return false;
  if (over_megapixel_limit(frame->width, frame->height)) return false;
  if (!is_complete_jpeg(*bytes)) return false;
  Expected<CoreStatus> status = core.decodes(*bytes);
  if (!status) return std::move(status).error();
  return status_result(*status);
}

}  // namespace kestrova
