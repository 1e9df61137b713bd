/*
 * Guards the preview with checks that need only the file's bytes and frame header, then runs it as
 * one chain: decode and resample, turn upright, choose the profile, encode. system_preview makes
 * the checks and the plan, and make_preview runs the chain, each step taking over the pixels of
 * the one before. A step that fails ends the chain with the same corrupt error.
 */
#include "engine-core/thumb.h"

#include <algorithm>
#include <new>
#include <optional>
#include <string_view>
#include <utility>

#include "engine-core/jpeg/exif_orientation.h"
#include "engine-core/jpeg/icc_profile.h"
#include "engine-core/thumb_decode.h"
#include "engine-core/thumb_encode.h"
#include "engine-core/thumb_orientation.h"
#include "engine-core/thumb_plan.h"

namespace kestrova {
namespace {

// Sets only these fields; callers rely on the others, such as direction and detail, keeping their
// empty defaults.
EngineError preview_error(ErrorKind kind, const char* message) {
  EngineError error;
  error.message = message;
  error.scope = ErrorScope::file;
  error.kind = kind;
  return error;
}

EngineError too_large() { return preview_error(ErrorKind::too_large, "too large to preview"); }
EngineError could_not_preview() { return preview_error(ErrorKind::corrupt, "the system could not preview it"); }

// The source's profile describes the preview's pixels too when they are in
// the same colour model: RGB decoded from a colour JPEG, or grey. A CMYK
// profile no longer fits once the preview is RGB, and a profile too large to
// be re-chunked is left out rather than fail the preview.
std::vector<std::uint8_t> profile_for_preview(std::span<const std::uint8_t> jpeg, const FrameInfo& frame) {
  constexpr std::size_t kColourSpaceOffset = 16;
  std::optional<std::vector<std::uint8_t>> profile = collect_icc_profile(jpeg);
  // The size check comes first because the four characters at offset 16 are read without another
  // test.
  if (!profile || profile->size() < kColourSpaceOffset + 4 || profile->size() > kLargestEmbeddedProfile) return {};
  const std::string_view space(reinterpret_cast<const char*>(profile->data()) + kColourSpaceOffset, 4);
  const std::size_t components = frame.components.size();
  // Settled before the move below, since space points into the profile's own buffer.
  const bool fits = (components == 3 && space == "RGB ") || (components == 1 && space == "GRAY");
  return fits ? std::move(*profile) : std::vector<std::uint8_t>{};
}

Expected<SystemPreview> make_preview(std::span<const std::uint8_t> jpeg, const FrameInfo& frame,
                                     const ThumbnailPlan& plan) {
  std::optional<std::vector<std::uint8_t>> pixels = decode_resampled(jpeg, frame, plan);
  if (!pixels) return could_not_preview();
  const PixelSize target = preview_size(frame, plan);
  // Must follow the same rule as decode_resampled, which lays out the pixel buffer.
  const unsigned channels = frame.components.size() == 1 ? 1 : 3;

  const std::uint32_t orientation = exif_orientation(jpeg).value_or(1);
  // target is the size before turning. Orientations 5 to 8 swap the sides, so everything after
  // this uses the size in upright.
  const UprightPixels upright =
      turn_upright(std::move(*pixels), target.width, target.height, channels, orientation);
  if (std::max(upright.width, upright.height) > plan.size_limit) return could_not_preview();
  const std::vector<std::uint8_t> profile = profile_for_preview(jpeg, frame);
  std::optional<std::vector<std::uint8_t>> encoded = encode_baseline_jpeg(
      upright.pixels.data(), upright.width, upright.height, channels, kSystemPreviewQuality, profile);
  if (!encoded) return could_not_preview();
  return SystemPreview{SystemPreviewJpeg{std::move(*encoded), upright.width, upright.height}};
}

}  // namespace

Expected<SystemPreview> system_preview(std::span<const std::uint8_t> jpeg, const FrameInfo& frame,
                                       std::uint32_t max_edge) {
  // Comes first, so that a file this path does not take is declined and never reported as too
  // large.
  if (!can_system_preview(jpeg, frame)) return SystemPreview{SystemPreviewDeclined{}};
  // A smaller scale does not reduce the stored coefficients, so they are checked apart from the
  // plan.
  if (decode_holds_all_coefficients(jpeg, frame) && !coefficient_store_fits(frame)) return too_large();
  const std::optional<ThumbnailPlan> plan = plan_thumbnail(frame, max_edge);
  if (!plan) return too_large();
  try {
    return make_preview(jpeg, frame, *plan);
  } catch (const std::bad_alloc&) {
    return could_not_preview();
  }
}

}  // namespace kestrova
