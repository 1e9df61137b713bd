// The watermarked planes encoded as the baseline JPEG the core's quality
// search starts from. The core would make the same file from the planes
// itself, but only while the caller keeps the planes for the whole call; made
// here, the planes can go before the search, whose own memory peaks later.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>

#include "engine-libqz/planes/core_layout.h"

namespace kestrova {

struct IntermediateJpeg {
  struct Free {
    void operator()(std::uint8_t* bytes) const { std::free(bytes); }
  };
  std::unique_ptr<std::uint8_t, Free> bytes;
  std::size_t length = 0;
};

// Baseline, YCbCr, the layout's sampling, libjpeg's tables scaled to
// `quality`; rows past the bottom repeat the last row. Nothing when libjpeg
// fails (out of memory, or a layout prepare_for_core did not pass).
std::optional<IntermediateJpeg> encode_intermediate_jpeg(const CoreLayout& layout, int quality);

}  // namespace kestrova
