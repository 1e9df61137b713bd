/*
 * Turns a JPEG into the small one an Exif segment carries, by a chain of decode, resample and
 * encode that stops with nothing at the first step that fails. The eligibility and memory tests
 * run before the decode, so a declined file costs no pixel buffer. One plan sizes both the decode
 * and the encode.
 */
#include "engine-core/thumb_exif.h"

#include <new>

#include "engine-core/thumb_decode.h"
#include "engine-core/thumb_eligibility.h"
#include "engine-core/thumb_encode.h"
#include "engine-core/thumb_plan.h"

namespace kestrova {
namespace {

constexpr std::uint32_t kSmallestUsualSide = 64;
constexpr std::uint32_t kLargestUsualSide = 320;

std::vector<std::uint8_t> grey_to_rgb(const std::vector<std::uint8_t>& grey) {
  std::vector<std::uint8_t> rgb(grey.size() * 3);
  for (std::size_t i = 0; i < grey.size(); ++i) rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = grey[i];
  return rgb;
}

std::optional<std::vector<std::uint8_t>> make(std::span<const std::uint8_t> jpeg, const FrameInfo& frame,
                                              const ThumbnailPlan& plan) {
  std::optional<std::vector<std::uint8_t>> pixels = decode_resampled(jpeg, frame, plan);
  if (!pixels) return std::nullopt;
  const PixelSize target = preview_size(frame, plan);
  // The encoder reads three bytes a pixel, so one-byte grey rows passed as they are would be read
  // past their end.
  if (frame.components.size() == 1) pixels = grey_to_rgb(*pixels);
  return encode_exif_thumbnail_jpeg(pixels->data(), target.width, target.height, kExifThumbnailQuality);
}

}  // namespace

std::uint32_t exif_thumbnail_side(std::uint32_t old_long_side) {
  // Both ends are kept: 64 and 320 come back unchanged, 63 and 321 give 160.
  if (old_long_side < kSmallestUsualSide || old_long_side > kLargestUsualSide) return kExifThumbnailLongSide;
  return old_long_side;
}

std::optional<std::vector<std::uint8_t>> make_exif_thumbnail(std::span<const std::uint8_t> jpeg,
                                                             const FrameInfo& frame, std::uint32_t long_side) {
  if (!can_system_preview(jpeg, frame)) return std::nullopt;
  // The coefficient ceiling binds only decodes that hold the whole image; a sequential file whose
  // first scan has every component skips it.
  if (decode_holds_all_coefficients(jpeg, frame) && !coefficient_store_fits(frame)) return std::nullopt;
  const std::optional<ThumbnailPlan> plan = plan_thumbnail(frame, long_side);
  if (!plan) return std::nullopt;
  try {
    return make(jpeg, frame, *plan);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

}  // namespace kestrova
