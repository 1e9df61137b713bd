/*
 * Encodes a CoreLayout to a JPEG in malloc'd memory by feeding its planes to libjpeg as raw data,
 * without colour conversion or downsampling. libjpeg writes through the three destination
 * callbacks into a GrowingSink, whose block finally passes to the returned IntermediateJpeg. Any
 * libjpeg error jumps back into encode_intermediate_jpeg, which frees everything and returns
 * nothing. The layout should have been through prepare_for_core, because libjpeg reads whole
 * 8-sample blocks along each row.
 */
#include "engine-libqz/planes/intermediate_jpeg.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>

namespace kestrova {
namespace {

constexpr std::uint8_t kChroma420 = 1;
constexpr std::uint8_t kChroma444 = 3;
constexpr std::size_t kSmallestBuffer = 4096;

// pub must stay the first member: libjpeg only knows a pointer to it, and jump_out casts that
// pointer back to the whole struct. GrowingSink relies on the same rule.
struct ErrorJump {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

[[noreturn]] void jump_out(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<ErrorJump*>(cinfo->err)->jump, 1); }
void stay_quiet(j_common_ptr, int) {}
void no_message(j_common_ptr) {}

// A growing buffer of malloc'd memory. The first block is as large as a
// photo at this quality ever needs, but only its written pages are
// resident.
struct GrowingSink {
  jpeg_destination_mgr pub;
  std::uint8_t* data;
  std::size_t capacity;
  std::size_t length;
};

GrowingSink* sink_of(j_compress_ptr cinfo) { return reinterpret_cast<GrowingSink*>(cinfo->dest); }

[[noreturn]] void out_of_memory(j_compress_ptr cinfo) {
  cinfo->err->msg_code = JERR_OUT_OF_MEMORY;
  (*cinfo->err->error_exit)(reinterpret_cast<j_common_ptr>(cinfo));
  // Not reached while error_exit is jump_out; it keeps the noreturn promise if a handler ever
  // returned.
  std::abort();
}

void grow(j_compress_ptr cinfo, GrowingSink* sink, std::size_t wanted) {
  if (wanted <= sink->capacity) return;
  // A null data makes this a plain malloc. On failure the old block stays in the sink, where the
  // error path frees it.
  void* bigger = std::realloc(sink->data, wanted);
  if (!bigger) out_of_memory(cinfo);
  sink->data = static_cast<std::uint8_t*>(bigger);
  sink->capacity = wanted;
}

// Called by jpeg_start_compress, so the first block must already be allocated.
void init_destination(j_compress_ptr cinfo) {
  GrowingSink* sink = sink_of(cinfo);
  sink->pub.next_output_byte = sink->data;
  sink->pub.free_in_buffer = sink->capacity;
}

boolean empty_output_buffer(j_compress_ptr cinfo) {
  GrowingSink* sink = sink_of(cinfo);
  const std::size_t used = sink->capacity;  // the whole buffer, whatever free_in_buffer says
  grow(cinfo, sink, used * 2);
  // realloc may have moved the block, so the write position is rebuilt from data. A full 4096-byte
  // buffer becomes 8192, and writing resumes at offset 4096 with 4096 free.
  sink->pub.next_output_byte = sink->data + used;
  sink->pub.free_in_buffer = sink->capacity - used;
  return TRUE;
}

// Runs from jpeg_finish_compress, so length is set only on success: capacity 8192 with 1000 free
// gives 7192.
void term_destination(j_compress_ptr cinfo) {
  GrowingSink* sink = sink_of(cinfo);
  sink->length = sink->capacity - sink->pub.free_in_buffer;
}

// Everything the encoder touches after the jump is armed, in one block
// that survives the jump.
struct Encoder {
  ErrorJump err;
  jpeg_compress_struct cinfo;
  GrowingSink sink;
};

void configure(jpeg_compress_struct& c, const CoreLayout& l, int quality) {
  c.image_width = l.width;
  c.image_height = l.height;
  c.input_components = 3;
  c.in_color_space = JCS_YCbCr;
  jpeg_set_defaults(&c);
  jpeg_set_colorspace(&c, JCS_YCbCr);
  // This and the sampling factors must follow the two calls above, which reset them to libjpeg's
  // defaults.
  c.raw_data_in = TRUE;
  c.comp_info[0].h_samp_factor = l.chroma == kChroma444 ? 1 : 2;
  c.comp_info[0].v_samp_factor = l.chroma == kChroma420 ? 2 : 1;
  for (int k = 1; k < 3; ++k) {
    c.comp_info[k].h_samp_factor = 1;
    c.comp_info[k].v_samp_factor = 1;
  }
  // TRUE caps the table entries at 255, as baseline JPEG requires.
  jpeg_set_quality(&c, quality, TRUE);
}

// Bands of 8 × v luma rows with their chroma rows; rows past the bottom
// repeat the last real one, so nothing past the planes is read.
void write_bands(jpeg_compress_struct& c, const CoreLayout& l) {
  const int h = c.comp_info[0].h_samp_factor;
  const int v = c.comp_info[0].v_samp_factor;
  const std::uint32_t band = 8 * static_cast<std::uint32_t>(v);
  const std::uint32_t chroma_height = (l.height + v - 1) / v;
  const std::size_t chroma_stride = l.stride / static_cast<std::size_t>(h);
  JSAMPROW y_rows[16];
  JSAMPROW cb_rows[8];
  JSAMPROW cr_rows[8];
  JSAMPARRAY planes[3] = {y_rows, cb_rows, cr_rows};
  for (std::uint32_t first = 0; first < l.height; first += band) {
    for (std::uint32_t i = 0; i < band; ++i) {
      // With height 20 in 4:2:0, the second band starts at row 16: luma uses rows 16 to 19, then
      // repeats 19, while chroma uses rows 8 and 9, then repeats 9.
      const std::uint32_t row = first + i < l.height ? first + i : l.height - 1;
      y_rows[i] = const_cast<JSAMPROW>(l.y.data() + std::size_t{row} * l.stride);
    }
    for (std::uint32_t j = 0; j < 8; ++j) {
      const std::uint32_t row = first / v + j < chroma_height ? first / v + j : chroma_height - 1;
      cb_rows[j] = const_cast<JSAMPROW>(l.cb.data() + std::size_t{row} * chroma_stride);
      cr_rows[j] = const_cast<JSAMPROW>(l.cr.data() + std::size_t{row} * chroma_stride);
    }
    jpeg_write_raw_data(&c, planes, band);
  }
}

}  // namespace

std::optional<IntermediateJpeg> encode_intermediate_jpeg(const CoreLayout& layout, int quality) {
  if (layout.width == 0 || layout.height == 0 || layout.y.empty() || layout.cb.empty() || layout.cr.empty())
    return std::nullopt;
  // Zeroed memory keeps the error path valid from the start, since freeing a null sink.data does
  // nothing. On the heap, the struct's contents also stay defined after a longjmp.
  auto* e = static_cast<Encoder*>(std::calloc(1, sizeof(Encoder)));
  if (!e) return std::nullopt;
  e->cinfo.err = jpeg_std_error(&e->err.pub);
  e->err.pub.error_exit = jump_out;
  e->err.pub.emit_message = stay_quiet;
  e->err.pub.output_message = no_message;
  // Must be armed before the first libjpeg call that can fail. No C++ object with a destructor may
  // be live in the code that a jump skips.
  if (setjmp(e->err.jump)) {
    jpeg_destroy_compress(&e->cinfo);
    std::free(e->sink.data);
    std::free(e);
    return std::nullopt;
  }
  jpeg_create_compress(&e->cinfo);
  configure(e->cinfo, layout, quality);
  const std::size_t hint = std::size_t{layout.width} * layout.height / 2;
  e->sink.pub.init_destination = init_destination;
  e->sink.pub.empty_output_buffer = empty_output_buffer;
  e->sink.pub.term_destination = term_destination;
  // Set after jpeg_create_compress, which clears the struct apart from err and client_data.
  e->cinfo.dest = &e->sink.pub;
  // Half a byte per pixel: 4000 by 3000 reserves 6,000,000 bytes, while 64 by 64 would give 2048
  // and is raised to 4096.
  grow(&e->cinfo, &e->sink, hint < kSmallestBuffer ? kSmallestBuffer : hint);
  jpeg_start_compress(&e->cinfo, TRUE);
  write_bands(e->cinfo, layout);
  jpeg_finish_compress(&e->cinfo);
  jpeg_destroy_compress(&e->cinfo);

  IntermediateJpeg jpeg;
  // Ownership of the block moves here, so only the Encoder itself is freed below.
  jpeg.bytes.reset(e->sink.data);
  jpeg.length = e->sink.length;
  std::free(e);
  return jpeg;
}

}  // namespace kestrova
