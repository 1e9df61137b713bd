#include "engine-libqz/planes/planar_route.h"

#include <algorithm>

#include "engine-core/jpeg/exif_orientation.h"
#include "engine-core/jpeg/icc_profile.h"
#include "engine-libqz/planes/core_layout.h"
#include "engine-libqz/planes/frame_trim.h"
#include "engine-libqz/planes/freed_pages.h"
#include "engine-libqz/planes/plane_pixels.h"
#include "engine-watermark/watermark.h"
#include "imaging/resize.h"

namespace kestrova {
namespace {

EngineError file_error(std::string message, std::optional<std::string> core_code = std::nullopt) {
  EngineError e = engine_error(ErrorKind::encode_failed, std::move(message));
  e.scope = ErrorScope::file;
  e.core_code = std::move(core_code);
  return e;
}

EngineError no_watermark() { return engine_error(ErrorKind::init, "watermark", "badRequest"); }

EngineError layout_refused() { return file_error("watermark: the decoded layout is not one we take"); }

// The quality of the baseline JPEG the core's search starts from.
constexpr int kIntermediateQuality = 92;

std::uint32_t ceil_div(std::uint32_t a, std::uint32_t b) { return (a + b - 1) / b; }

// Luma samples per chroma sample along one axis: a whole 1, 2 or 4.
std::optional<std::uint32_t> chroma_factor(std::uint32_t luma, std::uint32_t chroma) {
  const std::uint32_t most = std::max(luma, chroma);
  if (most % chroma != 0) return std::nullopt;
  const std::uint32_t factor = most / chroma;
  if (factor != 1 && factor != 2 && factor != 4) return std::nullopt;
  return factor;
}

// The core's packed Y, Cb, Cr checked against the frame header and cut into
// planes of their own sizes.
Expected<Planes> split_planes(CorePlanes&& decoded, const FrameInfo& frame) {
  const std::uint64_t W = frame.width, H = frame.height;
  if (W == 0 || H == 0 || W * H != decoded.y_len ||
      decoded.y_len + decoded.cb_len + decoded.cr_len != decoded.bytes.size())
    return layout_refused();
  Planes planes;
  planes.width = frame.width;
  planes.height = frame.height;
  if (frame.components.size() == 1) {
    if (decoded.cb_len != 0 || decoded.cr_len != 0) return layout_refused();
    planes.grey = true;
  } else if (frame.components.size() == 3) {
    const FrameComponent &luma = frame.components[0], &cb = frame.components[1], &cr = frame.components[2];
    if (cb.h != cr.h || cb.v != cr.v || luma.h == 0 || luma.v == 0 || cb.h == 0 || cb.v == 0)
      return layout_refused();
    const std::optional<std::uint32_t> cx = chroma_factor(luma.h, cb.h), cy = chroma_factor(luma.v, cb.v);
    if (!cx || !cy) return layout_refused();
    const std::uint64_t chroma_bytes = std::uint64_t{ceil_div(frame.width, *cx)} * ceil_div(frame.height, *cy);
    if (decoded.cb_len != chroma_bytes || decoded.cr_len != chroma_bytes) return layout_refused();
    planes.chroma_x = *cx;
    planes.chroma_y = *cy;
    const auto cb_begin = decoded.bytes.begin() + static_cast<std::ptrdiff_t>(decoded.y_len);
    const auto cr_begin = cb_begin + static_cast<std::ptrdiff_t>(decoded.cb_len);
    planes.cb.assign(cb_begin, cr_begin);
    planes.cr.assign(cr_begin, decoded.bytes.end());
  } else {
    return layout_refused();
  }
  // A copy rather than the packed buffer cut short: that would keep the
  // chroma's bytes resident beside their own copies until the core returns.
  const auto y_begin = decoded.bytes.begin();
  planes.y.assign(y_begin, y_begin + static_cast<std::ptrdiff_t>(decoded.y_len));
  Bytes().swap(decoded.bytes);
  return planes;
}

std::optional<EngineError> resize_one(std::vector<std::uint8_t>& plane, std::uint32_t w, std::uint32_t h,
                                      std::uint32_t to_w, std::uint32_t to_h) {
  OrResampleError<std::vector<std::uint8_t>> resized = resize_plane(plane, w, h, to_w, to_h);
  if (!resized) return file_error(resized.error());
  plane = std::move(resized).value();
  return std::nullopt;
}

std::optional<EngineError> resize_planes(Planes& p, std::uint32_t to_w, std::uint32_t to_h) {
  if (to_w == 0 || to_h == 0) return file_error("planes: resize to nothing");
  if (auto error = resize_one(p.y, p.width, p.height, to_w, to_h)) return error;
  if (!p.grey) {
    const std::uint32_t cw = ceil_div(p.width, p.chroma_x), ch = ceil_div(p.height, p.chroma_y);
    const std::uint32_t to_cw = ceil_div(to_w, p.chroma_x), to_ch = ceil_div(to_h, p.chroma_y);
    if (auto error = resize_one(p.cb, cw, ch, to_cw, to_ch)) return error;
    if (auto error = resize_one(p.cr, cw, ch, to_cw, to_ch)) return error;
  }
  p.width = to_w;
  p.height = to_h;
  return std::nullopt;
}

// Only the chroma blocks the mark reaches go through RGB: the rest of the
// image would come back unchanged anyway, and an RGB copy of all of it
// would double the route's memory. The mark and its colours are released
// on return, before the core's call.
Expected<WatermarkPlacement> draw_watermark(MarkCache& marks, Planes& planes, std::uint32_t orientation,
                                            const std::optional<std::vector<std::uint8_t>>& profile,
                                            const OptimizeRequest& request, std::optional<std::string_view> logo_path,
                                            const CancelToken& cancel) {
  Expected<PreparedMark> prepared =
      prepare_watermark(marks, planes.width, planes.height, planes.grey ? 1 : 3, orientation,
                        profile ? std::optional<std::span<const std::uint8_t>>(*profile) : std::nullopt,
                        *request.watermark, logo_path, cancel);
  if (!prepared) return std::move(prepared).error();
  if (const StoredRect reach = chroma_block_rect(planes, prepared->reach); !reach.empty()) {
    PixelBuffer pixels = planes_to_pixels(planes, reach);
    draw_prepared_mark(*prepared, pixels, reach.left, reach.top);
    pixels_to_planes(pixels, reach, planes);
  }
  return prepared->placement;
}

}  // namespace

Expected<PlanarResult> recompress_via_planes(PlanarBackend backend, Bytes jpeg, const FrameInfo& frame,
                                             const Bytes& metadata, const ResizePlan& plan,
                                             const OptimizeRequest& request, std::optional<std::string_view> logo_path,
                                             const CancelToken& cancel) {
  if (!request.watermark) return no_watermark();
  Expected<CorePlanes> decoded = backend.core.yuv_of(jpeg);
  // The coded picture lives on in the planes; kept, it would sit beside the
  // core's search for nothing. Its pages are handed back with the packed
  // planes' before the search.
  Bytes().swap(jpeg);
  if (!decoded) return std::move(decoded).error();
  if (decoded->status.code != CoreStatusCode::success) return PlanarResult{CoreResult{decoded->status, {}}, {}};
  Expected<Planes> planes = split_planes(std::move(decoded).value(), frame);
  if (!planes) return std::move(planes).error();
  return recompress_planes(backend, std::move(planes).value(), metadata, plan, request, logo_path, cancel);
}

Expected<PlanarResult> recompress_planes(PlanarBackend backend, Planes planes, const Bytes& metadata,
                                         const ResizePlan& plan, const OptimizeRequest& request,
                                         std::optional<std::string_view> logo_path, const CancelToken& cancel) {
  if (!request.watermark) return no_watermark();
  if (auto cancelled = check_cancelled(cancel)) return *cancelled;
  if (plan.resize)
    if (auto error = resize_planes(planes, plan.width, plan.height)) return *error;
  if (auto cancelled = check_cancelled(cancel)) return *cancelled;

  const std::uint32_t orientation = exif_orientation(metadata).value_or(1);
  const std::optional<std::vector<std::uint8_t>> profile = collect_icc_profile(metadata);
  Expected<WatermarkPlacement> placed =
      draw_watermark(backend.marks, planes, orientation, profile, request, logo_path, cancel);
  if (!placed) return std::move(placed).error();
  if (auto cancelled = check_cancelled(cancel)) return *cancelled;

  const std::uint32_t true_width = planes.width;
  const bool padded = pad_even_width(planes);
  CoreLayout layout = to_core_layout(std::move(planes));
  if (auto error = prepare_for_core(layout)) return *error;

  // The planes are encoded first and released before the core's search,
  // which then holds the coefficients and its own planes: with the route's
  // planes beside them the road would take more than the probe estimates.
  const std::uint32_t encoded_width = layout.width;
  Expected<CoreJpeg> intermediate = backend.core.planes_to_jpeg(layout.raw(), kIntermediateQuality);
  layout = CoreLayout{};
  return_freed_pages();
  if (!intermediate) return std::move(intermediate).error();
  if (intermediate->status.code != CoreStatusCode::success)
    return PlanarResult{CoreResult{intermediate->status, {}}, *placed};
  Expected<CoreResult> encoded = backend.core.recompress_intermediate(intermediate->bytes.get(), intermediate->length);
  intermediate->bytes.reset();
  if (!encoded) return std::move(encoded).error();
  if (encoded->status.code == CoreStatusCode::success && padded)
    if (std::optional<std::string> refused = trim_frame_width(encoded->bytes, encoded_width, true_width))
      return file_error(std::move(*refused), core_code_text(encoded->status));
  return PlanarResult{std::move(encoded).value(), *placed};
}

std::optional<std::string_view> watermark_logo_path(const OptimizeRequest& request) {
  if (!request.watermark) return std::nullopt;
  if (const auto* logo = std::get_if<LogoMark>(&request.watermark->mark)) return logo->file.path;
  return std::nullopt;
}

}  // namespace kestrova
