/*
 * Runs a resize as two passes joined by a ring of 16-bit intermediate rows. take_row filters a
 * source row across and stores it at its index modulo the ring height; next_sums adds weighted
 * ring rows into a shared buffer, leaving rounding and the final shift to the caller. After each
 * take_row the caller must call next_sums until it returns nullptr, because the ring is sized for
 * target rows made as soon as they can be.
 */
#include "imaging/separable_filter.h"

#include <algorithm>
#include <type_traits>

namespace kestrova {
namespace {

// 8-bit samples times 14-bit weights fit 32 bits with room to spare; 16-bit
// samples (premultiplied colour) need 64 bits to be safe for any weights.
template <typename Sample>
using RowSum = std::conditional_t<sizeof(Sample) == 1, std::int32_t, std::int64_t>;

template <typename Sample, unsigned Channels>
void filter_row(const Sample* src, const AxisWeights& table, int shift, std::int16_t* out) noexcept {
  using Sum = RowSum<Sample>;
  // Seeding each sum with half a unit makes the right shift round to nearest instead of down.
  const Sum half = Sum{1} << (shift - 1);
  const std::size_t width = table.first.size();
  for (std::size_t x = 0; x < width; ++x) {
    const Sample* s = src + std::size_t{table.first[x]} * Channels;
    const std::int16_t* w = table.of(x);
    const std::uint32_t n = table.count[x];
    Sum sum[4] = {half, half, half, half};
    for (std::uint32_t k = 0; k < n; ++k, s += Channels) {
      const Sum weight = w[k];
      sum[0] += s[0] * weight;
      if constexpr (Channels > 1) sum[1] += s[1] * weight;
      if constexpr (Channels > 2) sum[2] += s[2] * weight;
      if constexpr (Channels > 3) sum[3] += s[3] * weight;
    }
    for (unsigned c = 0; c < Channels; ++c) {
      out[x * Channels + c] = static_cast<std::int16_t>(std::clamp<Sum>(sum[c] >> shift, INT16_MIN, INT16_MAX));
    }
  }
}

}  // namespace

SeparableFilter::SeparableFilter(std::uint32_t src_w, std::uint32_t src_h, std::uint32_t dst_w,
                                 std::uint32_t dst_h, unsigned channels)
    : horizontal_(lanczos3_axis_weights(src_w, dst_w)),
      vertical_(lanczos3_axis_weights(src_h, dst_h)),
      channels_(channels),
      row_samples_(std::size_t{dst_w} * channels) {
  // A target row is made right after the source row that completes it and
  // every target row before it; the ring must still hold its first row then.
  std::uint32_t completed_by = 0;
  // A target row waits for those before it, hence the running maximum: if one ends at source row 8
  // and the next spans 4 to 7, row 4 must survive until 8 arrives, which takes 8 - 4 + 1 = 5 ring
  // rows.
  for (std::size_t y = 0; y < dst_h; ++y) {
    completed_by = std::max(completed_by, vertical_.last(y));
    ring_rows_ = std::max(ring_rows_, completed_by - vertical_.first[y] + 1);
  }
  last_source_row_needed_ = completed_by;
  ring_.resize(std::size_t{ring_rows_} * row_samples_);
  sums_.resize(row_samples_);
}

template <typename Sample>
void SeparableFilter::take_row(const Sample* row, int shift) noexcept {
  if (done() || source_rows_taken_ > last_source_row_needed_) return;
  std::int16_t* out = ring_row(source_rows_taken_);
  switch (channels_) {
    case 1: filter_row<Sample, 1>(row, horizontal_, shift, out); break;
    case 2: filter_row<Sample, 2>(row, horizontal_, shift, out); break;
    case 3: filter_row<Sample, 3>(row, horizontal_, shift, out); break;
    default: filter_row<Sample, 4>(row, horizontal_, shift, out); break;
  }
  ++source_rows_taken_;
}

const std::int32_t* SeparableFilter::next_sums() noexcept {
  // last is an index and source_rows_taken_ a count: a target row ending at source row 5 needs 6
  // rows taken.
  if (done() || vertical_.last(next_target_row_) >= source_rows_taken_) return nullptr;
  const std::uint32_t first = vertical_.first[next_target_row_];
  const std::uint32_t n = vertical_.count[next_target_row_];
  const std::int16_t* w = vertical_.of(next_target_row_);
  std::int32_t* sums = sums_.data();
  const std::size_t samples = row_samples_;
  std::fill(sums_.begin(), sums_.end(), 0);
  for (std::uint32_t k = 0; k < n; ++k) {
    const std::int16_t* in = ring_row(first + k);
    const std::int32_t weight = w[k];
    // Fits 32 bits while a target row's absolute weights add up to less than 32768, as 32768 ×
    // 32768 is 2^30.
    for (std::size_t i = 0; i < samples; ++i) sums[i] += in[i] * weight;
  }
  ++next_target_row_;
  return sums;
}

// The template is defined in a .cpp, so the sample types other files pass must be instantiated
// here.
template void SeparableFilter::take_row<std::uint8_t>(const std::uint8_t*, int) noexcept;
template void SeparableFilter::take_row<std::uint16_t>(const std::uint16_t*, int) noexcept;

}  // namespace kestrova
