/*
 * Resizes one 8-bit plane by feeding its rows in order to a single-channel RowResampler, with a
 * plain copy when source and target sizes match.
 */
#include "imaging/resize.h"
#include "imaging/resize_checks.h"
#include "imaging/row_resampler.h"

namespace kestrova {

OrResampleError<std::vector<std::uint8_t>> resize_plane(std::span<const std::uint8_t> src, std::uint32_t src_w,
                                                        std::uint32_t src_h, std::uint32_t dst_w,
                                                        std::uint32_t dst_h) {
  const OrResampleError<std::size_t> bytes = checked_source_bytes(src, src_w, src_h, 1);
  if (!bytes) return ResampleError{bytes.error()};
  // Comes before the zero-size check in create, so 0×0 to 0×0 yields an empty vector; copying
  // *bytes drops surplus input.
  if (src_w == dst_w && src_h == dst_h) return std::vector<std::uint8_t>(src.begin(), src.begin() + *bytes);

  OrResampleError<RowResampler> resampler = RowResampler::create(src_w, src_h, dst_w, dst_h, 1);
  if (!resampler) return ResampleError{resampler.error()};
  for (std::uint32_t y = 0; y < src_h && !resampler->complete(); ++y) {
    resampler->push_row(src.data() + std::size_t{y} * src_w);
  }
  return std::move(*resampler).take_pixels();
}

}  // namespace kestrova
