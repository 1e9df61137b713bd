// libjpeg on the test side: makes the JPEGs the preview tests feed in, and
// decodes what the preview gives back, independently of the code under test.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include <jpeglib.h>

namespace kestrova::thumb_test {

using Bytes = std::vector<std::uint8_t>;

struct Image {
  Bytes pixels;  // rows packed, `channels` bytes a pixel
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  unsigned channels = 0;
};

struct TestJpegErrors {
  jpeg_error_mgr manager;
  std::jmp_buf resume;
};

inline void jump_back(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<TestJpegErrors*>(cinfo->err)->resume, 1); }

// Every warning counts as a failure: what the preview writes must be clean.
inline void warning_is_failure(j_common_ptr cinfo, int level) {
  if (level < 0) jump_back(cinfo);
}

inline jpeg_error_mgr* test_errors(TestJpegErrors& errors) {
  jpeg_std_error(&errors.manager);
  errors.manager.error_exit = &jump_back;
  errors.manager.emit_message = &warning_is_failure;
  errors.manager.output_message = [](j_common_ptr) {};
  return &errors.manager;
}

struct EncodeSettings {
  J_COLOR_SPACE input = JCS_RGB;  // JCS_GRAYSCALE, JCS_RGB or JCS_CMYK
  J_COLOR_SPACE stored = JCS_UNKNOWN;  // JCS_UNKNOWN: libjpeg's default for the input
  bool progressive = false;
  bool arithmetic = false;  // arithmetic coding (SOF9, or SOF10 when progressive)
  int quality = 92;
  int restart_rows = 0;  // a restart marker every this many MCU rows; 0 for none
};

inline Bytes encode(const Image& image, const EncodeSettings& settings = {}) {
  jpeg_compress_struct cinfo{};
  TestJpegErrors errors;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  cinfo.err = test_errors(errors);
  if (setjmp(errors.resume) != 0) {
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return {};
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = image.width;
  cinfo.image_height = image.height;
  cinfo.input_components = static_cast<int>(image.channels);
  cinfo.in_color_space = settings.input;
  jpeg_set_defaults(&cinfo);
  if (settings.stored != JCS_UNKNOWN) jpeg_set_colorspace(&cinfo, settings.stored);
  jpeg_set_quality(&cinfo, settings.quality, TRUE);
  if (settings.progressive) jpeg_simple_progression(&cinfo);
  cinfo.arith_code = settings.arithmetic ? TRUE : FALSE;
  cinfo.restart_in_rows = settings.restart_rows;
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(image.pixels.data() + std::size_t{cinfo.next_scanline} * image.width *
                                                                  image.channels);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  Bytes out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

// Full-size decode to grey or RGB; nothing on any error or warning.
inline std::optional<Image> decode(std::span<const std::uint8_t> jpeg) {
  jpeg_decompress_struct cinfo{};
  TestJpegErrors errors;
  Image image;
  cinfo.err = test_errors(errors);
  if (setjmp(errors.resume) != 0) {
    jpeg_destroy_decompress(&cinfo);
    return std::nullopt;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = cinfo.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_start_decompress(&cinfo);
  image.width = cinfo.output_width;
  image.height = cinfo.output_height;
  image.channels = static_cast<unsigned>(cinfo.output_components);
  image.pixels.resize(std::size_t{image.width} * image.height * image.channels);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = image.pixels.data() + std::size_t{cinfo.output_scanline} * image.width * image.channels;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return image;
}

}  // namespace kestrova::thumb_test
