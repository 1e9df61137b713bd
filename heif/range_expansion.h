// Expands limited-range (video range) 8-bit YCbCr to full range in place:
// Y from 16..235 and Cb, Cr from 16..240 to 0..255, rounded to nearest and
// clamped, as the planes handed out are always full range.
#pragma once

#include <cstdint>

namespace xh {

// width x height luma samples, luma_stride bytes apart; width / 2 chroma
// samples in height / 2 rows for 4:2:0 (format 1) or height rows for 4:2:2
// (format 2), chroma_stride bytes apart in both planes.
void RestrictedRange2fullRangeYUV420(std::uint8_t* y, std::uint8_t* cb, std::uint8_t* cr, std::int32_t width,
                                     std::int32_t height, std::int32_t luma_stride, std::int32_t chroma_stride,
                                     int format);

}  // namespace xh
