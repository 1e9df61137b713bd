// PNG files for the logo tests, written with libpng in every colour type and
// depth, and raw chunks for files libpng would refuse to write.
#pragma once

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine-watermark/logo/rgba_image.h"

namespace kestrova::png_fixtures {

using Bytes = std::vector<std::uint8_t>;

// The defaults describe one 8-bit RGBA pixel, which needs 4 bytes in samples. write_png does not
// compare the size of samples with the header fields, so the caller must supply height times the
// row length.
struct PngFixture {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  int color_type = PNG_COLOR_TYPE_RGBA;
  int bit_depth = 8;
  bool interlaced = false;
  // These are the rows of the full image even when interlaced is set; png_write_image splits them
  // into the Adam7 passes itself.
  Bytes samples;  // packed rows exactly as the PNG stores them, big-endian for 16 bits
  std::vector<png_color> palette;
  Bytes palette_alpha;                 // tRNS for a palette image
  std::optional<png_color_16> trns;    // tRNS colour for grey or RGB
  bool with_text_chunk = false;        // an ancillary chunk to ignore
};

// libpng calls this for each piece of output; the io pointer is the vector that write_png
// registered.
inline void append(png_structp png, png_bytep data, png_size_t size) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + size);
}

inline Bytes write_png(const PngFixture& file) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error in the calls below by jumping back here, so the structs are freed
  // before the failure becomes an exception.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("fixture PNG not written");
  }
  png_set_write_fn(png, &out, append, nullptr);
  png_set_IHDR(png, info, file.width, file.height, file.bit_depth, file.color_type,
               file.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!file.palette.empty())
    png_set_PLTE(png, info, file.palette.data(), static_cast<int>(file.palette.size()));
  // The list may be shorter than the palette; the entries it does not reach are opaque.
  if (!file.palette_alpha.empty())
    png_set_tRNS(png, info, file.palette_alpha.data(), static_cast<int>(file.palette_alpha.size()), nullptr);
  if (file.trns) png_set_tRNS(png, info, nullptr, 0, &*file.trns);
  png_text text{};
  if (file.with_text_chunk) {
    text.compression = PNG_TEXT_COMPRESSION_NONE;
    text.key = const_cast<char*>("Comment");
    text.text = const_cast<char*>("made for a test");
    png_set_text(png, info, &text, 1);
  }
  png_write_info(png, info);
  // The length follows from the header set above, rounded up to whole bytes: 10 grey pixels of 1
  // bit take 2 bytes, 3 RGBA pixels of 16 bits take 24.
  const std::size_t row_bytes = png_get_rowbytes(png, info);
  std::vector<png_bytep> rows(file.height);
  for (std::uint32_t y = 0; y < file.height; ++y)
    rows[y] = const_cast<png_bytep>(file.samples.data()) + y * row_bytes;
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Relies on the PngFixture defaults of 8-bit RGBA, which match the four bytes per pixel of
// RgbaImage.
inline Bytes rgba_png(const RgbaImage& image) {
  PngFixture file;
  file.width = image.width;
  file.height = image.height;
  file.samples = image.pixels;
  return write_png(file);
}

inline void put_be32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// One chunk with its length and a correct CRC.
inline Bytes chunk(const std::string& type, const Bytes& data) {
  Bytes out;
  // The length counts the data alone. Length, type and CRC add 12 bytes, so 13 bytes of header
  // data make a chunk of 25.
  put_be32(out, static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
  crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
  put_be32(out, static_cast<std::uint32_t>(crc));
  return out;
}

// Nothing is checked here, so a test can state a size such as width 0 that png_set_IHDR rejects.
// The three zeros are the compression, filter and interlace methods.
inline Bytes ihdr(std::uint32_t width, std::uint32_t height, std::uint8_t depth = 8, std::uint8_t color_type = 6) {
  Bytes data;
  put_be32(data, width);
  put_be32(data, height);
  data.insert(data.end(), {depth, color_type, 0, 0, 0});
  return chunk("IHDR", data);
}

inline const Bytes kSignature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

inline Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The chunk types of a PNG file in order (no CRC check).
inline std::vector<std::string> chunk_types(const Bytes& png) {
  std::vector<std::string> types;
  // Starts after the 8-byte signature and needs 8 readable bytes for length and type. A header
  // chunk of 13 data bytes moves the position from 8 to 33. A chunk cut off after its type is
  // still listed, and then the loop ends.
  for (std::size_t at = 8; at + 8 <= png.size();) {
    const std::uint32_t length = std::uint32_t{png[at]} << 24 | std::uint32_t{png[at + 1]} << 16 |
                                 std::uint32_t{png[at + 2]} << 8 | png[at + 3];
    types.emplace_back(png.begin() + static_cast<long>(at) + 4, png.begin() + static_cast<long>(at) + 8);
    at += 12 + std::size_t{length};
  }
  return types;
}

}  // namespace kestrova::png_fixtures
