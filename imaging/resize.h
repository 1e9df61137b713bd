// Whole-image Lanczos3 resizes: one 8-bit plane, or an RGBA image with
// straight alpha. A target of the source's own size is an exact copy.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "imaging/resample_error.h"

namespace kestrova {

// `src` holds src_w × src_h bytes, rows packed; extra bytes are ignored.
// Fails with "Size of buffer is smaller than required" when it is shorter,
// and for a zero size unless source and target are both empty.
OrResampleError<std::vector<std::uint8_t>> resize_plane(std::span<const std::uint8_t> src, std::uint32_t src_w,
                                                        std::uint32_t src_h, std::uint32_t dst_w,
                                                        std::uint32_t dst_h);

// `src` holds src_w × src_h pixels of R, G, B, A with straight alpha. Colour
// is filtered premultiplied by alpha, so a transparent pixel's colour never
// bleeds into its neighbours; the result has straight alpha again, and its
// fully transparent pixels are 0, 0, 0, 0.
OrResampleError<std::vector<std::uint8_t>> resize_rgba(std::span<const std::uint8_t> src, std::uint32_t src_w,
                                                       std::uint32_t src_h, std::uint32_t dst_w,
                                                       std::uint32_t dst_h);

}  // namespace kestrova
