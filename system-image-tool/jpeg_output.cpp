/*
 * Codes RGB pixels with libjpeg in memory, adds metadata to the finished stream, and can shrink
 * the pixels beforehand or store the bytes afterwards. A failure inside libjpeg jumps back into
 * compress, which turns it into a std::runtime_error, the type the other steps throw for their own
 * failures. The functions share no state; the caller passes each result on, resizing before
 * encoding and creating the file last, so a failed encode leaves no output file.
 */
#include "system-image-tool/jpeg_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <jpeglib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "engine-core/jpeg/metadata_segments.h"
#include "engine-core/jpeg/orientation_writer.h"
#include "engine-core/jpeg/transplant.h"
#include "imaging/resize.h"

namespace kestrova {
namespace {

// The manager must stay the first member: libjpeg hands back only a pointer to it, which on_error
// casts to the whole struct.
struct ErrorExit {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// Replaces libjpeg's default handler, which would exit the process. It must not return, so it
// saves the text and jumps.
void on_error(j_common_ptr info) {
  auto* exit = reinterpret_cast<ErrorExit*>(info->err);
  info->err->format_message(info, exit->message);
  std::longjmp(exit->jump, 1);
}

// libjpeg's compressor with a memory destination; the buffer it grows is
// freed here whatever happens.
std::vector<std::uint8_t> compress(const RgbImage& image, int quality) {
  jpeg_compress_struct cinfo{};
  ErrorExit error{};
  cinfo.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = on_error;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // Set before jpeg_create_compress, since that call can already report an error. The first pass
  // yields 0; on_error's jump comes back here with 1.
  if (setjmp(error.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    throw std::runtime_error(std::string("cannot encode the JPEG: ") + error.message);
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = image.width;
  cinfo.image_height = image.height;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // Picks defaults from in_color_space, so that is set first; quality and Huffman optimisation
  // follow, or they would be overwritten.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  cinfo.optimize_coding = TRUE;
  jpeg_start_compress(&cinfo, TRUE);
  const std::size_t row = std::size_t{image.width} * 3;
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW line = const_cast<JSAMPROW>(image.pixels.data() + row * cinfo.next_scanline);
    jpeg_write_scanlines(&cinfo, &line, 1);
  }
  jpeg_finish_compress(&cinfo);
  std::vector<std::uint8_t> out(buffer, buffer + size);
  jpeg_destroy_compress(&cinfo);
  std::free(buffer);
  return out;
}

}  // namespace

std::vector<std::uint8_t> encode_jpeg(const RgbImage& image, int quality, std::span<const std::uint8_t> exif,
                                      std::span<const std::uint8_t> icc) {
  const std::vector<std::uint8_t> encoded = compress(image, quality);
  if (exif.empty() && icc.empty()) return encoded;
  const MetadataSegments segments = build_metadata_segments(exif, {}, icc);
  OrErrorText<std::vector<std::uint8_t>> with_metadata = transplant_metadata(segments.bytes, encoded, {});
  if (!with_metadata) throw std::runtime_error("cannot carry the metadata: " + with_metadata.error());
  // Comes last because the bare encoded stream has no Exif until the transplant.
  return set_exif_orientation(*with_metadata, 1).bytes;
}

RgbImage fit_long_edge(RgbImage image, std::uint32_t long_edge) {
  const std::uint32_t longer = std::max(image.width, image.height);
  if (long_edge == 0 || longer <= long_edge) return image;
  // Rounds to nearest but never to 0: 4000x3000 at 1000 gives 750, while 5000x1 at 100 gives 0.02,
  // raised to 1. Working in double keeps the product from overflowing 32 bits.
  const auto scaled = [&](std::uint32_t side) {
    return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(double(side) * long_edge / longer)));
  };
  const std::uint32_t width = image.width == longer ? long_edge : scaled(image.width);
  const std::uint32_t height = image.height == longer ? long_edge : scaled(image.height);

  // Each colour channel as a plane of its own through the Lanczos3 resampler.
  const std::size_t pixels = std::size_t{image.width} * image.height;
  RgbImage out{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 3)};
  std::vector<std::uint8_t> plane(pixels);
  for (int channel = 0; channel < 3; ++channel) {
    for (std::size_t i = 0; i < pixels; ++i) plane[i] = image.pixels[i * 3 + channel];
    OrResampleError<std::vector<std::uint8_t>> resized = resize_plane(plane, image.width, image.height, width, height);
    if (!resized) throw std::runtime_error("cannot resize: " + resized.error());
    for (std::size_t i = 0; i < resized->size(); ++i) out.pixels[i * 3 + channel] = (*resized)[i];
  }
  return out;
}

void write_new_file(const std::string& path, std::span<const std::uint8_t> bytes) {
  // O_EXCL makes an existing name fail, even a dangling link.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno));
  std::size_t written = 0;
  while (written < bytes.size()) {
    // May accept only part of the bytes, so the loop resumes after those written.
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Saved because close and unlink can overwrite errno.
      const int saved = errno;
      ::close(fd);
      ::unlink(path.c_str());
      throw std::runtime_error("cannot write " + path + ": " + std::strerror(saved));
    }
    written += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close.
  if (::close(fd) != 0) {
    ::unlink(path.c_str());
    throw std::runtime_error("cannot write " + path);
  }
}

}  // namespace kestrova
