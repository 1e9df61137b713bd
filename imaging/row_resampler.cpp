/*
 * Resizes 8-bit rows as they arrive and writes finished target rows straight into one packed pixel
 * buffer. create validates the sizes and allocates the filter and the buffer; push_row passes a
 * source row to the filter and collects the target rows it completes; take_pixels hands the buffer
 * over. Once moved from or emptied by take_pixels, the object must take no more rows.
 */
#include "imaging/row_resampler.h"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "imaging/image_bytes.h"
#include "imaging/separable_filter.h"

namespace kestrova {
namespace {

// Source samples enter the ring as value × 64 (8 + 6 bits), keeping six
// fraction bits of the horizontal pass for the vertical one.
constexpr int kRowShift = kWeightBits - 6;
// Six bits from the ring plus 14 from the vertical weights: 200 is summed as 12800 × 16384 =
// 209715200, and shifting by 20 gives 200.
constexpr int kColumnShift = kWeightBits + 6;

}  // namespace

OrResampleError<RowResampler> RowResampler::create(std::uint32_t src_w, std::uint32_t src_h, std::uint32_t dst_w,
                                                   std::uint32_t dst_h, unsigned channels) {
  if (channels < 1 || channels > 4) return ResampleError{resample_text::kChannels};
  if (src_w == 0 || src_h == 0 || dst_w == 0 || dst_h == 0) return ResampleError{resample_text::kEmptyImage};
  const std::optional<std::size_t> bytes = image_bytes(dst_w, dst_h, channels);
  // One source row must also have a byte count that fits size_t; the whole source need not, as it
  // arrives row by row.
  if (!bytes || !image_bytes(src_w, 1, channels)) return ResampleError{resample_text::kTooLarge};
  try {
    auto filter = std::make_unique<SeparableFilter>(src_w, src_h, dst_w, dst_h, channels);
    std::vector<std::uint8_t> pixels(*bytes);
    return RowResampler(std::move(filter), std::move(pixels), src_w, src_h, dst_w, dst_h, channels);
  } catch (const std::bad_alloc&) {
    return ResampleError{resample_text::kTooLarge};
  } catch (const std::length_error&) {
    return ResampleError{resample_text::kTooLarge};
  }
}

RowResampler::RowResampler(std::unique_ptr<SeparableFilter> filter, std::vector<std::uint8_t> pixels,
                           std::uint32_t source_width, std::uint32_t source_height, std::uint32_t width,
                           std::uint32_t height, unsigned channels)
    : filter_(std::move(filter)),
      pixels_(std::move(pixels)),
      source_width_(source_width),
      source_height_(source_height),
      width_(width),
      height_(height),
      channels_(channels) {}

// Defaulted here, where SeparableFilter is complete, because unique_ptr needs the full type to
// delete it.
RowResampler::RowResampler(RowResampler&&) noexcept = default;
RowResampler& RowResampler::operator=(RowResampler&&) noexcept = default;
RowResampler::~RowResampler() = default;

void RowResampler::push_row(const std::uint8_t* row) noexcept {
  filter_->take_row(row, kRowShift);
  constexpr std::int32_t kHalf = std::int32_t{1} << (kColumnShift - 1);
  const std::size_t samples = filter_->target_row_samples();
  // Enlarging can complete several target rows from one source row, so drain until nullptr; later
  // source rows would otherwise overwrite ring rows still needed.
  for (;;) {
    const std::uint32_t y = filter_->target_rows_made();
    const std::int32_t* sums = filter_->next_sums();
    if (sums == nullptr) break;
    std::uint8_t* out = pixels_.data() + std::size_t{y} * samples;
    for (std::size_t i = 0; i < samples; ++i) {
      out[i] = static_cast<std::uint8_t>(std::clamp((sums[i] + kHalf) >> kColumnShift, 0, 255));
    }
  }
}

bool RowResampler::complete() const noexcept { return filter_->done(); }

std::vector<std::uint8_t> RowResampler::take_pixels() && { return std::move(pixels_); }

}  // namespace kestrova
