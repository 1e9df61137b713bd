// What the image operations hand back to the image thread, which turns each
// record into its reply value.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "engine-watermark/watermark_placement.h"

namespace kestrova {

enum class ProbeFormat { jpeg, heic, other };

struct ProbeInfo {
  std::optional<std::uint64_t> memory_estimate_bytes;
  std::optional<std::string> real_type;          // other image kinds: "png", "gif"...
  std::optional<std::string> chroma_subsampling;  // JPEG only
  std::optional<std::string> color_space;         // JPEG only
  double megapixels = 0;
  std::uint64_t bytes = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool has_marker = false;
  ProbeFormat format = ProbeFormat::other;
  std::optional<bool> progressive;  // JPEG only
};

enum class SkipReason { already_optimized, already_compressed, too_small };

// The file an operation created, so that a job cancelled after delivery can
// remove exactly that file and nothing that replaced it.
struct DeliveredFile {
  dev_t dev = 0;
  ino_t ino = 0;
};

struct Optimized {
  std::string detail;
  std::uint64_t bytes = 0;
  std::uint64_t source_bytes = 0;
  std::optional<WatermarkPlacement> watermarked;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::optional<bool> resized;
  std::optional<bool> always_delivered;
  std::optional<DeliveredFile> delivered;
  std::optional<DeliveredFile> converted;  // the HEIC system road's converted file
};

struct Skipped {
  SkipReason reason = SkipReason::already_optimized;
  std::optional<std::uint64_t> source_bytes;
};

struct OptimizeOutcome {
  std::variant<Optimized, Skipped> result;
};

// The largest image the operations take, in megapixels (width x height / 10^6).
inline constexpr double kMaxMegapixels = 512.0;

inline bool over_megapixel_limit(std::uint32_t width, std::uint32_t height) {
  return static_cast<double>(width) * height / 1e6 > kMaxMegapixels;
}

struct PreviewResult {
  std::uint64_t bytes = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

}  // namespace kestrova
