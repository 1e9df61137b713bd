// libpng reports errors by longjmp, so everything between a setjmp and the
// calls that may jump back to it is plain data: no C++ object with a
// destructor lives in those frames.
#include <png.h>

#include <csetjmp>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine-watermark/logo/logo_refused.h"
#include "engine-watermark/logo/png_logo.h"
#include "imaging/image_bytes.h"

namespace kestrova {
namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// Every allocation of the decoder goes through this budget; an allocation
// past it fails, and libpng turns that into an error of the step it was in.
struct MemoryBudget {
  std::size_t limit = 0;
  std::size_t used = 0;

  bool take(std::size_t size) {
    if (size > limit - used) return false;
    used += size;
    return true;
  }
};

// Each block carries its size in front, so that freeing gives it back.
constexpr std::size_t kBlockHeader = alignof(std::max_align_t);

png_voidp budget_malloc(png_structp png, png_alloc_size_t size) {
  auto* budget = static_cast<MemoryBudget*>(png_get_mem_ptr(png));
  if (size > SIZE_MAX - kBlockHeader || !budget->take(size)) return nullptr;
  auto* block = static_cast<unsigned char*>(std::malloc(size + kBlockHeader));
  if (block == nullptr) {
    budget->used -= size;
    return nullptr;
  }
  std::memcpy(block, &size, sizeof size);
  return block + kBlockHeader;
}

void budget_free(png_structp png, png_voidp memory) {
  if (memory == nullptr) return;
  auto* block = static_cast<unsigned char*>(memory) - kBlockHeader;
  std::size_t size = 0;
  std::memcpy(&size, block, sizeof size);
  static_cast<MemoryBudget*>(png_get_mem_ptr(png))->used -= size;
  std::free(block);
}

[[noreturn]] void fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void ignore_warning(png_structp, png_const_charp) {}

struct MemoryReader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t offset;
};

void read_bytes(png_structp png, png_bytep out, png_size_t length) {
  auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
  if (length > reader->size - reader->offset) png_error(png, "truncated");
  std::memcpy(out, reader->data + reader->offset, length);
  reader->offset += length;
}

std::uint32_t big_endian(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// libpng refuses a side of 0 as a bad header; it is a size problem, told
// apart here from the IHDR as it stands in the file.
bool ihdr_has_zero_side(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 8 + 8 + 13 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) return false;
  if (big_endian(bytes.data() + 8) != 13) return false;
  return big_endian(bytes.data() + 16) == 0 || big_endian(bytes.data() + 20) == 0;
}

// The libpng records of one decode, destroyed with it.
struct Decoder {
  MemoryBudget budget;
  MemoryReader reader{};
  png_structp png = nullptr;
  png_infop info = nullptr;

  ~Decoder() {
    if (png != nullptr) png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
  }
};

// Reads the chunks up to the image data and sets the output to 8-bit RGBA.
// False when libpng fails on the way.
bool read_header(Decoder& d) {
  if (setjmp(png_jmpbuf(d.png))) return false;
  png_set_read_fn(d.png, &d.reader, read_bytes);
  // Larger sides than libpng's own defaults are refused with a size reason
  // by the caller, not as a header fault.
  png_set_user_limits(d.png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  // Only IHDR, PLTE, tRNS, IDAT and IEND are read; every other chunk is
  // skipped unread.
  png_set_keep_unknown_chunks(d.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_read_info(d.png, d.info);
  png_set_expand(d.png);
  png_set_strip_16(d.png);
  png_set_gray_to_rgb(d.png);
  png_set_add_alpha(d.png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(d.png);
  png_read_update_info(d.png, d.info);
  return true;
}

bool read_rows(Decoder& d, png_bytepp rows) {
  if (setjmp(png_jmpbuf(d.png))) return false;
  png_read_image(d.png, rows);
  return true;
}

}  // namespace

Expected<RgbaImage> load_png_logo(std::span<const std::uint8_t> bytes, std::uint32_t max_side) {
  return load_png_logo(bytes, max_side, png_memory_limit(max_side));
}

Expected<RgbaImage> load_png_logo(std::span<const std::uint8_t> bytes, std::uint32_t max_side,
                                  std::uint64_t memory_limit) {
  if (bytes.size() < sizeof kSignature || std::memcmp(bytes.data(), kSignature, sizeof kSignature) != 0)
    return logo_refused("not a PNG");
  if (ihdr_has_zero_side(bytes)) return logo_refused("PNG size");

  Decoder d;
  d.budget.limit = static_cast<std::size_t>(memory_limit);
  d.reader = MemoryReader{bytes.data(), bytes.size(), 0};
  d.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, fail, ignore_warning, &d.budget, budget_malloc,
                                   budget_free);
  if (d.png == nullptr) return logo_refused("PNG header");
  d.info = png_create_info_struct(d.png);
  if (d.info == nullptr || !read_header(d)) return logo_refused("PNG header");

  const png_uint_32 width = png_get_image_width(d.png, d.info);
  const png_uint_32 height = png_get_image_height(d.png, d.info);
  const std::optional<std::size_t> size = image_bytes(width, height, 4);
  if (width == 0 || height == 0 || width > max_side || height > max_side || !size) return logo_refused("PNG size");
  if (png_get_color_type(d.png, d.info) != PNG_COLOR_TYPE_RGBA || png_get_bit_depth(d.png, d.info) != 8 ||
      png_get_rowbytes(d.png, d.info) != std::size_t{width} * 4)
    return logo_refused("PNG colour type");

  // The image itself counts against the decoder's memory too.
  if (!d.budget.take(*size)) return logo_refused("PNG data");
  RgbaImage image;
  std::vector<png_bytep> rows;
  try {
    image.pixels.resize(*size);
    rows.resize(height);
  } catch (const std::bad_alloc&) {
    return logo_refused("PNG data");
  }
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = image.pixels.data() + std::size_t{y} * width * 4;
  if (!read_rows(d, rows.data())) return logo_refused("PNG data");
  image.width = width;
  image.height = height;
  return image;
}

}  // namespace kestrova
