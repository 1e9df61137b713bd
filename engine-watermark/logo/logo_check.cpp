/*
 * Checks a logo and delivers its normalised copy with a PNG preview. The bytes go through one of
 * two format paths, which both end in the same record of encoded logo, preview pixels and size.
 * Everything that can be refused, and both encodings, come before the first delivery, so such
 * failures leave no file behind. Cancellation is polled between the costly steps up to that point.
 */
#include "engine-watermark/logo/logo_check.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <vector>

#include "engine-core/deliver.h"
#include "engine-watermark/logo/logo_digest.h"
#include "engine-watermark/logo/logo_pixels.h"
#include "engine-watermark/logo/logo_refused.h"
#include "engine-watermark/logo/png_logo.h"
#include "engine-watermark/logo/read_logo.h"
#include "engine-watermark/logo/svg_logo.h"

namespace kestrova {
namespace {

// A normalised PNG logo is at most this many pixels a side.
constexpr double kMaxNormalisedSide = 4096;

// The whole number nearest to x (halves away from zero), at least 1. The
// sizes here are at most a few thousand, so they always fit.
std::uint32_t nearest_at_least_one(double x) { return static_cast<std::uint32_t>(std::max(1.0, std::round(x))); }

// What either format hands on to the deliveries.
struct Normalised {
  // The finished file content: sanitised text for an SVG, encoded PNG bytes otherwise.
  std::vector<std::uint8_t> logo;
  RgbaImage preview;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

Expected<Normalised> normalise_svg(std::span<const std::uint8_t> bytes, std::uint32_t preview_max,
                                   const CancelToken& token) {
  Expected<SvgLogo> logo = load_svg_logo(bytes);
  if (!logo) return std::move(logo).error();
  if (auto cancelled = check_cancelled(token)) return *cancelled;

  const double w = logo->width;
  const double h = logo->height;
  // Brings the longer side to preview_max, enlarging if needed: 200 × 50 with a preview_max of 100
  // is drawn at 100 × 25.
  const double scale = preview_max / std::max(w, h);
  Expected<RgbaImage> preview =
      render_svg_logo(*logo, nearest_at_least_one(scale * w), nearest_at_least_one(scale * h));
  if (!preview) return std::move(preview).error();
  // Judged on the rendered preview, since the text alone does not show whether anything is drawn.
  if (!has_visible_pixel(*preview)) return logo_refused("draws nothing");

  // The reply's sides are 32-bit; a document larger than that is no logo.
  const float width = std::max(1.0f, std::round(logo->width));
  const float height = std::max(1.0f, std::round(logo->height));
  // 4294967295 has no exact float and becomes 4294967296, so the test below needs >= to keep the
  // later casts within 32 bits.
  constexpr auto kMaxSide = static_cast<float>(std::numeric_limits<std::uint32_t>::max());
  if (width >= kMaxSide || height >= kMaxSide) return logo_refused("SVG size");

  Normalised result;
  result.logo.assign(logo->text.begin(), logo->text.end());
  result.preview = std::move(preview).value();
  result.width = static_cast<std::uint32_t>(width);
  result.height = static_cast<std::uint32_t>(height);
  return result;
}

Expected<Normalised> normalise_png(std::span<const std::uint8_t> bytes, std::uint32_t preview_max,
                                   const CancelToken& token) {
  Expected<RgbaImage> decoded = load_png_logo(bytes, kLogoCheckPngSide);
  if (!decoded) return std::move(decoded).error();
  if (auto cancelled = check_cancelled(token)) return *cancelled;
  // Has to precede trimming, because trim_logo hands a wholly transparent image back unchanged.
  if (!has_visible_pixel(*decoded)) return logo_refused("fully transparent");

  RgbaImage trimmed = trim_logo(std::move(decoded).value());
  const double w = trimmed.width;
  const double h = trimmed.height;
  // The cap applies to the trimmed size, so a wide transparent border does not cost resolution. A
  // 10000 × 1 strip becomes 4096 × 1, its short side held at one pixel.
  const double cap = std::min(kMaxNormalisedSide / std::max(w, h), 1.0);
  const std::uint32_t width = nearest_at_least_one(cap * w);
  const std::uint32_t height = nearest_at_least_one(cap * h);
  RgbaImage logo;
  if (width == trimmed.width && height == trimmed.height) {
    logo = std::move(trimmed);
  } else {
    Expected<RgbaImage> resized = resize_logo(trimmed, width, height);
    if (!resized) return std::move(resized).error();
    logo = std::move(resized).value();
  }

  // A PNG preview is never enlarged.
  const double shrink = std::min(preview_max / static_cast<double>(std::max(width, height)), 1.0);
  // Made from the capped logo rather than the source, so it shows the pixels that are delivered.
  Expected<RgbaImage> preview =
      resize_logo(logo, nearest_at_least_one(shrink * width), nearest_at_least_one(shrink * height));
  if (!preview) return std::move(preview).error();
  Expected<std::vector<std::uint8_t>> encoded = encode_png(logo);
  if (!encoded) return std::move(encoded).error();

  Normalised result;
  result.logo = std::move(encoded).value();
  result.preview = std::move(preview).value();
  result.width = width;
  result.height = height;
  return result;
}

}  // namespace

Expected<LogoCheckResult> logo_check(const std::string& source, LogoFormat format, const std::string& output,
                                     const std::string& preview, std::uint32_t preview_max, const JobContext& job) {
  Expected<std::vector<std::uint8_t>> bytes = read_logo(source);
  if (!bytes) return std::move(bytes).error();
  if (auto cancelled = check_cancelled(*job.token)) return *cancelled;

  Expected<Normalised> normalised = format == LogoFormat::svg ? normalise_svg(*bytes, preview_max, *job.token)
                                                              : normalise_png(*bytes, preview_max, *job.token);
  if (!normalised) return std::move(normalised).error();
  // Releases the source before the preview is encoded; `normalised` owns all that is still needed.
  bytes = std::vector<std::uint8_t>{};

  // The last look at the token: from here on a cancellation does not stop the job between the two
  // deliveries.
  if (auto cancelled = check_cancelled(*job.token)) return *cancelled;
  Expected<std::vector<std::uint8_t>> preview_png = encode_png(normalised->preview);
  if (!preview_png) return std::move(preview_png).error();
  // The returned record is kept because undoing this delivery needs it if the second one fails.
  Expected<CreatedFile> preview_file = deliver_output(preview, *preview_png);
  if (!preview_file) return std::move(preview_file).error();
  Expected<CreatedFile> logo_file = deliver_output(output, normalised->logo);
  if (!logo_file) {
    // The shell gets neither file: the preview made for this logo goes too.
    remove_delivered_output(preview, *preview_file);
    return std::move(logo_file).error();
  }

  LogoCheckResult result;
  result.bytes = normalised->logo.size();
  result.format = format;
  result.width = normalised->width;
  result.height = normalised->height;
  // Taken over the same buffer that was delivered, so the digest, the byte count and the file
  // content belong together.
  result.sha256 = hex_digest(sha256_digest(normalised->logo));
  return result;
}

}  // namespace kestrova
