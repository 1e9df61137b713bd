/*
 * Resizes RGBA by filtering colour multiplied by alpha and dividing it back out afterwards. Each
 * source row is premultiplied into a scratch buffer and handed to a SeparableFilter, which may
 * then release zero, one or several target rows; these are converted to 8-bit straight alpha at
 * their place in the result. The two shifts must stay paired, since the second undoes the scale
 * the first leaves.
 */
#include <algorithm>
#include <new>
#include <stdexcept>

#include "imaging/resize.h"
#include "imaging/resize_checks.h"
#include "imaging/separable_filter.h"

namespace kestrova {
namespace {

// Premultiplied colour c × a and alpha a × 255 share one scale up to 65025,
// which keeps the colour of faint pixels that 8-bit premultiplication would
// round away. The ring holds them divided by 4 to fit 16 bits.
constexpr std::int32_t kFull = 255 * 255;
// Removes the 14 weight bits and 2 more: 65025 enters the ring as 16256, which leaves headroom in
// 16 bits for overshoot.
constexpr int kRowShift = kWeightBits + 2;
// The vertical sums hold value / 4 × 2^14, so a shift of 12 brings back the 65025 scale.
constexpr int kColumnShift = kWeightBits - 2;

void premultiply_row(const std::uint8_t* in, std::size_t pixels, std::uint16_t* out) {
  for (std::size_t i = 0; i < pixels; ++i, in += 4, out += 4) {
    const unsigned alpha = in[3];
    out[0] = static_cast<std::uint16_t>(in[0] * alpha);
    out[1] = static_cast<std::uint16_t>(in[1] * alpha);
    out[2] = static_cast<std::uint16_t>(in[2] * alpha);
    out[3] = static_cast<std::uint16_t>(alpha * 255);
  }
}

void unpremultiply_row(const std::int32_t* sums, std::size_t pixels, std::uint8_t* out) {
  constexpr std::int32_t kHalf = std::int32_t{1} << (kColumnShift - 1);
  for (std::size_t i = 0; i < pixels; ++i, sums += 4, out += 4) {
    const std::int32_t alpha = std::clamp((sums[3] + kHalf) >> kColumnShift, 0, kFull);
    // Scaled alpha up to 127 rounds to 0, so the divisor below is at least 128.
    const auto alpha8 = static_cast<std::uint8_t>((alpha + 127) / 255);
    if (alpha8 == 0) {
      std::fill_n(out, 4, std::uint8_t{0});
      continue;
    }
    for (int c = 0; c < 3; ++c) {
      // Colour can never exceed its own alpha once premultiplied; ringing
      // past it would turn into colour brighter than white.
      const std::int32_t colour = std::clamp((sums[c] + kHalf) >> kColumnShift, 0, alpha);
      // Undoes the premultiplication with rounding: colour 200 at alpha 128 is 25600 over 32640,
      // and (25600 × 255 + 16320) / 32640 gives 200.
      out[c] = static_cast<std::uint8_t>((colour * 255 + alpha / 2) / alpha);
    }
    out[3] = alpha8;
  }
}

}  // namespace

OrResampleError<std::vector<std::uint8_t>> resize_rgba(std::span<const std::uint8_t> src, std::uint32_t src_w,
                                                       std::uint32_t src_h, std::uint32_t dst_w,
                                                       std::uint32_t dst_h) {
  const OrResampleError<std::size_t> bytes = checked_source_bytes(src, src_w, src_h, 4);
  if (!bytes) return ResampleError{bytes.error()};
  if (src_w == dst_w && src_h == dst_h) return std::vector<std::uint8_t>(src.begin(), src.begin() + *bytes);
  if (src_w == 0 || src_h == 0 || dst_w == 0 || dst_h == 0) return ResampleError{resample_text::kEmptyImage};
  const std::optional<std::size_t> target_bytes = image_bytes(dst_w, dst_h, 4);
  if (!target_bytes) return ResampleError{resample_text::kTooLarge};

  try {
    SeparableFilter filter(src_w, src_h, dst_w, dst_h, 4);
    std::vector<std::uint16_t> premultiplied(std::size_t{src_w} * 4);
    std::vector<std::uint8_t> pixels(*target_bytes);
    const std::size_t row_bytes = std::size_t{dst_w} * 4;
    for (std::uint32_t y = 0; y < src_h && !filter.done(); ++y) {
      premultiply_row(src.data() + std::size_t{y} * src_w * 4, src_w, premultiplied.data());
      filter.take_row(premultiplied.data(), kRowShift);
      for (;;) {
        // Read before next_sums, which advances the count, so it is the index of the row the sums
        // belong to.
        const std::uint32_t row = filter.target_rows_made();
        const std::int32_t* sums = filter.next_sums();
        if (sums == nullptr) break;
        unpremultiply_row(sums, dst_w, pixels.data() + row * row_bytes);
      }
    }
    return pixels;
  } catch (const std::bad_alloc&) {
    return ResampleError{resample_text::kTooLarge};
  } catch (const std::length_error&) {
    return ResampleError{resample_text::kTooLarge};
  }
}

}  // namespace kestrova
