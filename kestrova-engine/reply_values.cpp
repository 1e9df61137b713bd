/*
 * Turns the result structs of the image operations into the JSON values sent in replies. Each
 * public function fills one object, using the small helpers for enum names and the nested
 * watermark box. Values that may be unknown are left out instead of being written as null, so a
 * reader of the reply has to treat those keys as optional.
 */
#include "kestrova-engine/reply_values.h"

namespace kestrova {
namespace {

std::string_view format_name(ProbeFormat format) {
  switch (format) {
    case ProbeFormat::jpeg: return "jpeg";
    case ProbeFormat::heic: return "heic";
    case ProbeFormat::other: return "other";
  }
  // Reached only by a value outside the enumerators; the switch has no default, so a compiler can
  // warn when a new one lacks a case.
  return "other";
}

std::string_view skip_reason_name(SkipReason reason) {
  switch (reason) {
    case SkipReason::already_optimized: return "alreadyOptimized";
    case SkipReason::already_compressed: return "alreadyCompressed";
    case SkipReason::too_small: return "tooSmall";
  }
  return "alreadyOptimized";
}

// Writes position and size only; the placement's remaining member stays out of the reply.
Json placement_value(const WatermarkPlacement& p) {
  JsonObject o;
  o.put("x", static_cast<std::uint32_t>(p.x))
      .put("y", static_cast<std::uint32_t>(p.y))
      .put("w", p.width)
      .put("h", p.height);
  return std::move(o).json();
}

}  // namespace

Json probe_value(const ProbeInfo& info) {
  JsonObject o;
  o.put("format", format_name(info.format))
      .put("width", info.width)
      .put("height", info.height)
      .put("megapixels", info.megapixels)
      .put("bytes", info.bytes)
      .put("hasKestrovaMarker", info.has_marker);
  // These tests ask whether a value is present, not whether it is true: a progressive flag known
  // to be false is still written.
  if (info.real_type) o.put("realType", *info.real_type);
  if (info.progressive) o.put("progressive", *info.progressive);
  if (info.chroma_subsampling) o.put("chromaSubsampling", *info.chroma_subsampling);
  if (info.color_space) o.put("colorSpace", *info.color_space);
  if (info.memory_estimate_bytes) o.put("memoryEstimateBytes", *info.memory_estimate_bytes);
  return std::move(o).json();
}

Json optimize_value(const OptimizeOutcome& outcome) {
  JsonObject o;
  // The result holds either Skipped or Optimized. With Skipped ruled out here, the std::get below
  // cannot throw; a third alternative would need its own branch before it.
  if (const auto* skipped = std::get_if<Skipped>(&outcome.result)) {
    o.put("status", "skipped").put("reason", skip_reason_name(skipped->reason));
    if (skipped->source_bytes) o.put("sourceBytes", *skipped->source_bytes);
    return std::move(o).json();
  }
  const Optimized& done = std::get<Optimized>(outcome.result);
  o.put("status", "optimized")
      .put("bytes", done.bytes)
      .put("width", done.width)
      .put("height", done.height)
      .put("sourceBytes", done.source_bytes)
      .put("detail", done.detail);
  if (done.resized) o.put("resized", *done.resized);
  if (done.watermarked) o.put("watermarked", placement_value(*done.watermarked));
  if (done.always_delivered) o.put("alwaysDelivered", *done.always_delivered);
  return std::move(o).json();
}

Json preview_value(const PreviewResult& result) {
  JsonObject o;
  o.put("bytes", result.bytes).put("width", result.width).put("height", result.height);
  return std::move(o).json();
}

Json logo_value(const LogoCheckResult& result) {
  JsonObject o;
  o.put("bytes", result.bytes)
      .put("format", result.format == LogoFormat::svg ? "svg" : "png")
      .put("height", result.height)
      .put("sha256", result.sha256)
      .put("width", result.width);
  return std::move(o).json();
}

}  // namespace kestrova
