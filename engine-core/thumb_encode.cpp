#include "engine-core/thumb_encode.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "engine-core/thumb_jpeg_errors.h"

#include <jerror.h>

namespace kestrova {
namespace {

// libjpeg's output in a vector that this module owns throughout. libjpeg's
// own memory destination frees and replaces its buffer as the output grows,
// so a pointer taken from it before the end may already be freed; here
// libjpeg only ever writes into our bytes.
struct VectorDestination {
  jpeg_destination_mgr manager{};
  std::vector<std::uint8_t> bytes;
  std::size_t first_size = 4096;
  bool finished = false;
};

VectorDestination& destination_of(j_compress_ptr cinfo) {
  return *static_cast<VectorDestination*>(cinfo->client_data);
}

// Resizes without letting an exception into libjpeg's C frames: a failure
// becomes libjpeg's own out-of-memory error.
void resize_or_fail(j_compress_ptr cinfo, std::vector<std::uint8_t>& bytes, std::size_t size) {
  bool grown = false;
  try {
    bytes.resize(size);
    grown = true;
  } catch (const std::exception&) {
  }
  if (!grown) {
    cinfo->err->msg_code = JERR_OUT_OF_MEMORY;
    (*cinfo->err->error_exit)(reinterpret_cast<j_common_ptr>(cinfo));
  }
}

void start_output(j_compress_ptr cinfo) {
  VectorDestination& d = destination_of(cinfo);
  resize_or_fail(cinfo, d.bytes, d.first_size);
  d.manager.next_output_byte = d.bytes.data();
  d.manager.free_in_buffer = d.bytes.size();
}

boolean grow_output(j_compress_ptr cinfo) {
  VectorDestination& d = destination_of(cinfo);
  const std::size_t used = d.bytes.size();  // libjpeg calls this with every byte written
  resize_or_fail(cinfo, d.bytes, used * 2);
  d.manager.next_output_byte = d.bytes.data() + used;
  d.manager.free_in_buffer = d.bytes.size() - used;
  return TRUE;
}

void finish_output(j_compress_ptr cinfo) {
  VectorDestination& d = destination_of(cinfo);
  d.bytes.resize(d.bytes.size() - d.manager.free_in_buffer);
  d.finished = true;
}

// Only libjpeg calls happen between setjmp and the end; the destination was
// made before setjmp, so the jump skips no destructor.
bool encode_into(VectorDestination& destination, const std::uint8_t* pixels, std::uint32_t width,
                 std::uint32_t height, unsigned channels, int quality, std::span<const std::uint8_t> icc_profile,
                 bool jfif_header) {
  jpeg_compress_struct cinfo{};
  ThumbJpegErrors errors;
  cinfo.err = use_thumb_jpeg_errors(errors);
  if (setjmp(errors.resume) != 0) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  cinfo.client_data = &destination;
  destination.manager.init_destination = &start_output;
  destination.manager.empty_output_buffer = &grow_output;
  destination.manager.term_destination = &finish_output;
  cinfo.dest = &destination.manager;
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = static_cast<int>(channels);
  cinfo.in_color_space = channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  cinfo.write_JFIF_header = jfif_header ? TRUE : FALSE;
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
  return destination.finished;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> encode_baseline_jpeg(const std::uint8_t* pixels, std::uint32_t width,
                                                              std::uint32_t height, unsigned channels, int quality,
                                                              std::span<const std::uint8_t> icc_profile) {
  if (width == 0 || height == 0 || (channels != 1 && channels != 3)) return std::nullopt;
  if (icc_profile.size() > kLargestEmbeddedProfile) return std::nullopt;
  VectorDestination destination;
  // A photo's preview at quality 78 takes a bit or two per pixel; the first
  // buffer is seldom outgrown.
  destination.first_size += std::size_t{width} * height * channels / 8 + icc_profile.size();
  if (!encode_into(destination, pixels, width, height, channels, quality, icc_profile, true)) return std::nullopt;
  return std::move(destination.bytes);
}

std::optional<std::vector<std::uint8_t>> encode_exif_thumbnail_jpeg(const std::uint8_t* rgb, std::uint32_t width,
                                                                    std::uint32_t height, int quality) {
  if (width == 0 || height == 0) return std::nullopt;
  VectorDestination destination;
  destination.first_size += std::size_t{width} * height * 3 / 8;
  // libjpeg's defaults for RGB input are YCbCr with chroma halved both ways.
  if (!encode_into(destination, rgb, width, height, 3, quality, {}, false)) return std::nullopt;
  return std::move(destination.bytes);
}

}  // namespace kestrova
