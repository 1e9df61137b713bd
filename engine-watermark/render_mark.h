// Making a mark after a cache miss: the text laid out and rasterised, or the
// logo read, checked against the digest the shell took, loaded and sized;
// then its shadow.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "engine-protocol/expected.h"
#include "engine-protocol/request.h"
#include "engine-watermark/mark.h"

namespace kestrova {

// The mark for a displayed W × H image; `logo_source` names the logo file
// and is only read for logo marks. Errors: "watermark.text: nothing to
// draw", "watermark: text render", the logo reader's and loaders' errors,
// and "watermark logo changed" when the file's digest is not the one in the
// options.
Expected<std::shared_ptr<const Mark>> render_mark(const WatermarkOptions& options, std::string_view logo_source,
                                                  std::uint32_t W, std::uint32_t H);

}  // namespace kestrova
