// Which JPEG files the preview thumbnailer takes. The rest are left to the
// compression core's resize, which the caller falls back on.
#pragma once

#include <cstdint>
#include <span>

#include "engine-core/jpeg/frame.h"

namespace kestrova {

// All of these must hold:
// - the frame is baseline, extended sequential or progressive with Huffman
//   coding (SOF0 to SOF2), 8 bits per sample, with a non-zero size;
// - it has 1, 3 or 4 components, each sampled 1 to 4 times each way;
// - the marker walk reaches a scan or the end marker;
// - exactly one frame marker (SOF0 to SOF15 but DHT, JPG and DAC, or DNL, or
//   DHP) comes before the first scan;
// - no frame, DNL, DHP or EXP marker follows the first scan header anywhere
//   in the file, so hierarchical files and files that carry further JPEGs
//   after the first (multi-picture files) are left to the core.
// `frame` is the frame_info of `jpeg`.
bool can_system_preview(std::span<const std::uint8_t> jpeg, const FrameInfo& frame);

// The first two rules alone: whether the frame is of a kind the thumbnailer
// decodes at all. A file that fails only the others is one the thumbnailer
// declines by its structure (damage, further pictures after the first), and
// whose first picture the core may still read.
bool system_preview_decodes(const FrameInfo& frame);

// Whether decoding must keep every coefficient of the image at once: a
// progressive frame, or a sequential one whose first scan does not carry
// every component. Only then does the decoder's memory grow with the image.
bool decode_holds_all_coefficients(std::span<const std::uint8_t> jpeg, const FrameInfo& frame);

}  // namespace kestrova
