// The two passes of a separable resize, fed one source row at a time: each
// row is filtered horizontally into a ring of intermediate rows, and each
// target row is summed vertically from that ring as soon as its last source
// row has arrived. The ring holds only the rows a target row can still need,
// so memory follows the filter's height, not the image's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/lanczos_weights.h"

namespace kestrova {

class SeparableFilter {
 public:
  // Sizes at least 1, 1 to 4 interleaved channels. Everything is allocated
  // here (std::bad_alloc on failure), so the row calls never allocate.
  SeparableFilter(std::uint32_t src_w, std::uint32_t src_h, std::uint32_t dst_w, std::uint32_t dst_h,
                  unsigned channels);

  // Filters the next source row (src_w × channels samples) horizontally. The
  // intermediate keeps the sum shifted right by `shift` bits, which must
  // leave it within 16 bits. Rows no target row needs are ignored.
  template <typename Sample>
  void take_row(const Sample* row, int shift) noexcept;

  // The next target row, as dst_w × channels sums of weight × intermediate,
  // once every source row it needs was taken; nullptr until then and after
  // the last. The sums stay valid until the next call.
  const std::int32_t* next_sums() noexcept;

  std::uint32_t target_rows_made() const { return next_target_row_; }
  bool done() const { return next_target_row_ == vertical_.first.size(); }
  std::size_t target_row_samples() const { return row_samples_; }

 private:
  std::int16_t* ring_row(std::uint32_t source_row) noexcept {
    return ring_.data() + std::size_t{source_row % ring_rows_} * row_samples_;
  }

  AxisWeights horizontal_;
  AxisWeights vertical_;
  unsigned channels_;
  std::size_t row_samples_;
  std::uint32_t ring_rows_ = 1;
  std::vector<std::int16_t> ring_;
  std::vector<std::int32_t> sums_;
  std::uint32_t last_source_row_needed_ = 0;
  std::uint32_t source_rows_taken_ = 0;
  std::uint32_t next_target_row_ = 0;
};

extern template void SeparableFilter::take_row<std::uint8_t>(const std::uint8_t*, int) noexcept;
extern template void SeparableFilter::take_row<std::uint16_t>(const std::uint16_t*, int) noexcept;

}  // namespace kestrova
