// A Lanczos3 resize of interleaved 8-bit rows (1 to 4 channels, each filtered
// on its own) that takes the source one row at a time. A decoder can hand
// over each row as it produces it, so the full-size image never has to exist.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/resample_error.h"

namespace kestrova {

class SeparableFilter;

class RowResampler {
 public:
  // Everything is allocated here, so push_row may run between calls of a C
  // library that leaves by longjmp. Fails for a zero size, a channel count
  // outside 1 to 4, or a target too large to allocate.
  static OrResampleError<RowResampler> create(std::uint32_t src_w, std::uint32_t src_h, std::uint32_t dst_w,
                                              std::uint32_t dst_h, unsigned channels);

  RowResampler(RowResampler&&) noexcept;
  RowResampler& operator=(RowResampler&&) noexcept;
  ~RowResampler();

  // The next source row: src_w × channels bytes. Rows after the last one the
  // target needs are ignored.
  void push_row(const std::uint8_t* row) noexcept;

  // Every target row is made.
  bool complete() const noexcept;

  std::uint32_t source_width() const { return source_width_; }
  std::uint32_t source_height() const { return source_height_; }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  unsigned channels() const { return channels_; }

  // The target, width × height × channels bytes, rows packed.
  std::vector<std::uint8_t> take_pixels() &&;

 private:
  RowResampler(std::unique_ptr<SeparableFilter> filter, std::vector<std::uint8_t> pixels, std::uint32_t source_width,
               std::uint32_t source_height, std::uint32_t width, std::uint32_t height, unsigned channels);

  std::unique_ptr<SeparableFilter> filter_;
  std::vector<std::uint8_t> pixels_;
  std::uint32_t source_width_ = 0;
  std::uint32_t source_height_ = 0;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  unsigned channels_ = 0;
};

}  // namespace kestrova
