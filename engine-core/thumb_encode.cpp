#include "engine-core/thumb_encode.h"

#include <cstdlib>
#include <memory>

#include "engine-core/thumb_jpeg_errors.h"

namespace kestrova {
namespace {

struct MallocBytes {
  unsigned char* data = nullptr;
  unsigned long size = 0;
};

// libjpeg writes into a buffer it grows with malloc; the caller frees it.
// Only libjpeg calls happen between setjmp and the end, so the jump skips no
// destructor.
MallocBytes encode_into_malloc(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                               unsigned channels, int quality, std::span<const std::uint8_t> icc_profile) {
  jpeg_compress_struct cinfo{};
  ThumbJpegErrors errors;
  MallocBytes out;
  cinfo.err = use_thumb_jpeg_errors(errors);
  if (setjmp(errors.resume) != 0) {
    jpeg_destroy_compress(&cinfo);
    std::free(out.data);
    return {};
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &out.data, &out.size);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = static_cast<int>(channels);
  cinfo.in_color_space = channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  // Tables fitted to the image: still baseline, and a few percent smaller.
  cinfo.optimize_coding = TRUE;
  jpeg_start_compress(&cinfo, TRUE);
  if (!icc_profile.empty()) {
    jpeg_write_icc_profile(&cinfo, icc_profile.data(), static_cast<unsigned int>(icc_profile.size()));
  }
  const std::size_t stride = std::size_t{width} * channels;
  while (cinfo.next_scanline < cinfo.image_height) {
    // libjpeg's row type is not const, but compression only reads it.
    JSAMPROW row = const_cast<JSAMPROW>(pixels + cinfo.next_scanline * stride);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return out;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> encode_baseline_jpeg(const std::uint8_t* pixels, std::uint32_t width,
                                                              std::uint32_t height, unsigned channels, int quality,
                                                              std::span<const std::uint8_t> icc_profile) {
  if (width == 0 || height == 0 || (channels != 1 && channels != 3)) return std::nullopt;
  if (icc_profile.size() > kLargestEmbeddedProfile) return std::nullopt;
  const MallocBytes encoded = encode_into_malloc(pixels, width, height, channels, quality, icc_profile);
  const std::unique_ptr<unsigned char, decltype(&std::free)> owner(encoded.data, &std::free);
  if (encoded.data == nullptr || encoded.size == 0) return std::nullopt;
  return std::vector<std::uint8_t>(encoded.data, encoded.data + encoded.size);
}

}  // namespace kestrova
