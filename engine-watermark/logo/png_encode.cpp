// libpng reports errors by longjmp: the frame that calls setjmp holds only
// plain data, and the output grows in a malloc'd buffer that the writer
// callback can extend without throwing.
#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine-watermark/logo/logo_refused.h"
#include "engine-watermark/logo/png_logo.h"
#include "imaging/image_bytes.h"

namespace kestrova {
namespace {

// Owns the malloc'd bytes. Since size never exceeds capacity, the room left can be taken by
// subtraction without wrapping. The destructor's free accepts the null of a buffer that was never
// written to.
struct OutputBuffer {
  unsigned char* data = nullptr;
  std::size_t size = 0;
  std::size_t capacity = 0;

  ~OutputBuffer() { std::free(data); }
};

// Must not return to libpng, so it jumps back to the setjmp in write_image. The message is
// dropped, because encode_png reports one fixed reason.
[[noreturn]] void fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void ignore_warning(png_structp, png_const_charp) {}

void write_bytes(png_structp png, png_bytep bytes, png_size_t length) {
  auto* out = static_cast<OutputBuffer*>(png_get_io_ptr(png));
  if (length > out->capacity - out->size) {
    // Capacity starts at 65536 and doubles until the chunk fits. With 60000 bytes held and 80000
    // arriving, 65536 and 131072 leave too little room, so it becomes 262144.
    std::size_t capacity = out->capacity < 65536 ? 65536 : out->capacity;
    while (capacity - out->size < length) {
      if (capacity > SIZE_MAX / 2) png_error(png, "too large");
      capacity *= 2;
    }
    void* grown = std::realloc(out->data, capacity);
    // A failed realloc leaves the old block valid and still held by out->data, so the destructor
    // frees it after the jump.
    if (grown == nullptr) png_error(png, "out of memory");
    out->data = static_cast<unsigned char*>(grown);
    out->capacity = capacity;
  }
  std::memcpy(out->data + out->size, bytes, length);
  out->size += length;
}

void flush_nothing(png_structp) {}

struct Encoder {
  OutputBuffer out;
  png_structp png = nullptr;
  png_infop info = nullptr;

  // This body runs before out is destroyed, so the buffer outlives the libpng structs that point
  // at it.
  ~Encoder() {
    if (png != nullptr) png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
  }
};

bool write_image(Encoder& e, png_uint_32 width, png_uint_32 height, png_bytepp rows) {
  // An error in the calls below lands here as a non-zero result. The Encoder lives in the caller's
  // frame, so what was built up to then is still released there.
  if (setjmp(png_jmpbuf(e.png))) return false;
  png_set_write_fn(e.png, &e.out, write_bytes, flush_nothing);
  png_set_IHDR(e.png, e.info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(e.png, e.info);
  png_write_image(e.png, rows);
  png_write_end(e.png, nullptr);
  return true;
}

}  // namespace

Expected<std::vector<std::uint8_t>> encode_png(const RgbaImage& image) {
  const std::optional<std::size_t> size = image_bytes(image.width, image.height, 4);
  // The exact length check keeps the row pointers built below inside the pixel vector.
  if (image.width == 0 || image.height == 0 || !size || image.pixels.size() != *size)
    return logo_encode_failed("png encode");
  try {
    Encoder e;
    e.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, fail, ignore_warning);
    if (e.png == nullptr) return logo_encode_failed("png encode");
    e.info = png_create_info_struct(e.png);
    if (e.info == nullptr) return logo_encode_failed("png encode");

    std::vector<png_bytep> rows(image.height);
    auto* first = const_cast<png_bytep>(image.pixels.data());  // libpng only reads the rows
    // Widening y first keeps the offset from wrapping at 32 bits: row 32768 of an image 32768 wide
    // starts at byte 4294967296.
    for (std::uint32_t y = 0; y < image.height; ++y) rows[y] = first + std::size_t{y} * image.width * 4;
    if (!write_image(e, image.width, image.height, rows.data())) return logo_encode_failed("png encode");
    return std::vector<std::uint8_t>(e.out.data, e.out.data + e.out.size);
  } catch (const std::bad_alloc&) {
    return logo_encode_failed("png encode");
  }
}

}  // namespace kestrova
