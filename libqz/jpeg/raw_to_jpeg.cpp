#include "libqz/jpeg/raw_to_jpeg.h"

#include <cstdlib>

#include "libqz/jpeg/error_manager.h"
#include "libqz/jpeg/memory_sink.h"

namespace qz {
namespace {

// Everything the encoder touches after the jump buffer is armed lives here,
// in memory, so its values survive a jump back.
struct RawEncoder {
  qz_error_mgr err;
  jpeg_compress_struct cinfo;
  qz_memory_sink out;
};

void configure(RawEncoder& e, const qz_image_raw& raw, int quality) {
  jpeg_compress_struct& c = e.cinfo;
  c.image_width = static_cast<JDIMENSION>(raw.width);
  c.image_height = static_cast<JDIMENSION>(raw.height);
  c.input_components = 3;
  c.in_color_space = JCS_YCbCr;
  jpeg_set_defaults(&c);
  jpeg_set_colorspace(&c, JCS_YCbCr);
  c.raw_data_in = TRUE;
  c.comp_info[0].h_samp_factor = raw.chroma == kChroma444 ? 1 : 2;
  c.comp_info[0].v_samp_factor = raw.chroma == kChroma420 ? 2 : 1;
  for (int k = 1; k < 3; ++k) {
    c.comp_info[k].h_samp_factor = 1;
    c.comp_info[k].v_samp_factor = 1;
  }
  jpeg_set_quality(&c, quality, TRUE);
  // A photo at the qualities the core is asked for takes well under one
  // byte per pixel.
  qz_memory_sink_attach(&c, &e.out, static_cast<std::size_t>(raw.width) * static_cast<std::size_t>(raw.height) / 2);
}

// Feeds the planes in bands of 8 x v luma rows with their chroma rows. Rows
// past the bottom repeat the last real row, so the final MCU row is padded
// with the image's own edge and nothing past the planes is read.
void write_bands(jpeg_compress_struct& c, const qz_image_raw& raw) {
  const int h = c.comp_info[0].h_samp_factor;
  const int v = c.comp_info[0].v_samp_factor;
  const int band = 8 * v;
  const int chroma_height = (raw.height + v - 1) / v;
  const std::size_t chroma_stride = static_cast<std::size_t>(raw.stride) / static_cast<std::size_t>(h);
  JSAMPROW y_rows[16];
  JSAMPROW cb_rows[8];
  JSAMPROW cr_rows[8];
  JSAMPARRAY planes[3] = {y_rows, cb_rows, cr_rows};
  for (int first = 0; first < raw.height; first += band) {
    for (int i = 0; i < band; ++i) {
      const int row = first + i < raw.height ? first + i : raw.height - 1;
      y_rows[i] = const_cast<JSAMPROW>(raw.y + static_cast<std::size_t>(row) * static_cast<std::size_t>(raw.stride));
    }
    for (int j = 0; j < 8; ++j) {
      const int row = first / v + j < chroma_height ? first / v + j : chroma_height - 1;
      const std::size_t offset = static_cast<std::size_t>(row) * chroma_stride;
      cb_rows[j] = const_cast<JSAMPROW>(raw.cb + offset);
      cr_rows[j] = const_cast<JSAMPROW>(raw.cr + offset);
    }
    jpeg_write_raw_data(&c, planes, static_cast<JDIMENSION>(band));
  }
}

}  // namespace

void vnlib_image_init(qz_image* out) {
  if (out) *out = qz_image{};
}

int vnlib_image_raw_to_jpeg(const qz_image_raw* raw, int quality, qz_image* out) {
  if (!raw || !out || !raw->y || !raw->cb || !raw->cr || raw->width <= 0 || raw->height <= 0) return -1;
  RawEncoder* e = static_cast<RawEncoder*>(std::calloc(1, sizeof(RawEncoder)));
  if (!e) return -2;
  qz_init_error_mgr(e->err);
  e->cinfo.err = &e->err.pub;
  if (setjmp(e->err.jump)) {
    const int rc = qz_jpeg_out_of_memory(e->err.pub) ? -2 : -1;
    jpeg_destroy_compress(&e->cinfo);
    qz_memory_sink_discard(&e->out);
    std::free(e);
    return rc;
  }
  jpeg_create_compress(&e->cinfo);
  configure(*e, *raw, quality);
  jpeg_start_compress(&e->cinfo, TRUE);
  write_bands(e->cinfo, *raw);
  jpeg_finish_compress(&e->cinfo);
  jpeg_destroy_compress(&e->cinfo);

  std::size_t length = 0;
  out->context = raw->context;
  out->data = qz_memory_sink_take(&e->out, &length);
  out->len = length;
  out->meta = raw->meta;
  std::free(e);
  return 0;
}

void vnlib_free_img_from_raw(qz_image* image) {
  if (!image) return;
  std::free(const_cast<unsigned char*>(image->data));
  image->data = nullptr;
  image->len = 0;
}

}  // namespace qz
