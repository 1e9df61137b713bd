// The watermarkLogo operation: reads a user's PNG or SVG logo, refuses what
// a watermark cannot use, delivers a normalised copy and a small PNG
// preview, and answers the copy's size and SHA-256.
#pragma once

#include <cstdint>
#include <string>

#include "engine-protocol/expected.h"
#include "engine-protocol/job_context.h"
#include "engine-protocol/request.h"

namespace kestrova {

struct LogoCheckResult {
  std::uint64_t bytes = 0;  // of the delivered logo
  LogoFormat format = LogoFormat::png;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string sha256;  // of the delivered logo, lowercase hex
};

// A PNG is trimmed to its visible pixels and capped at 4096 a side; an SVG
// becomes its sanitised text. The preview fits preview_max (an SVG's is
// enlarged to it, a PNG's never). The preview is delivered first; when the
// logo's own delivery then fails, the preview this call made is removed.
Expected<LogoCheckResult> logo_check(const std::string& source, LogoFormat format, const std::string& output,
                                     const std::string& preview, std::uint32_t preview_max, const JobContext& job);

}  // namespace kestrova
