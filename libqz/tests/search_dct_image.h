// Coefficients of a whole picture as the search's component records hold
// them (the DCT-file store), made from a JPEG or from scratch, so that tests
// can craft coefficients and tables the way no encoder would.
#pragma once

#include <array>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "libqz/dct_header.h"
#include "libqz/jpeg/error_manager.h"

namespace qz::search_test {

// Keeps the quantised DCT coefficients and quantisation tables of a picture in plain vectors, so
// that a test can change a value and have the result searched or written out. A picture starts
// either blank or as the content of a JPEG read by libjpeg; edits go in through block(), and
// records() then hands out pointers into the vectors. rewrite_jpeg() goes the other way and lays
// the coefficients and tables over a base JPEG of the same geometry. The libjpeg work runs in
// functions that take a pointer to heap-held state, because a libjpeg error leaves them by
// longjmp.
struct DctImage {
  dcthdr hdr;
  int numTables = 0;
  int tables[4][64] = {};
  std::array<dctcomp, kMaxComponents> comps{};
  std::vector<std::int16_t> coefs[kMaxComponents];
  std::vector<std::int16_t> dequantized[kMaxComponents];

  // The records, pointing at this object's arrays.
  dctcomp* records() {
    // The pointers are set afresh on each call, since resizing a vector or copying the image
    // leaves earlier ones pointing at other storage. Call it after the last such change. An unused
    // component gets null.
    for (int c = 0; c < kMaxComponents; ++c) {
      comps[c].coefs = coefs[c].empty() ? nullptr : coefs[c].data();
      comps[c].dequantized = dequantized[c].empty() ? nullptr : dequantized[c].data();
    }
    return comps.data();
  }
  std::int16_t* block(int c, int by, int bx) {
    // Blocks lie row by row, 64 coefficients each: with 3 blocks across, block(c, 1, 2) starts at
    // (1 * 3 + 2) * 64 = 320. The indices are not checked.
    return coefs[c].data() + (static_cast<std::size_t>(by) * comps[c].width_in_blocks + bx) * 64;
  }
};

// A picture of zero coefficients: luma width x height, chroma (when
// components is 3) subsampled by hs x vs; every table filled with `step`.
inline DctImage blank_dct_image(int width, int height, int components, int hs = 1, int vs = 1, int step = 1) {
  DctImage image;
  image.hdr.image_width = width;
  image.hdr.image_height = height;
  image.hdr.num_components = components;
  // 1 and 3 are libjpeg's JCS_GRAYSCALE and JCS_YCbCr, the same numbering read_coefficients()
  // stores here.
  image.hdr.color_space = components == 1 ? 1 : 3;
  image.numTables = components == 1 ? 1 : 2;
  for (auto& table : image.tables)
    for (int& entry : table) entry = step;
  for (int c = 0; c < components; ++c) {
    // Subsampled sizes round up so that an odd last column keeps a sample: width 77 with hs 2
    // gives (77 + 1) / 2 = 39.
    const int w = c == 0 ? width : (width + hs - 1) / hs;
    const int h = c == 0 ? height : (height + vs - 1) / vs;
    dctcomp& comp = image.comps[c];
    comp.width = image.hdr.comp[c].width = w;
    comp.height = image.hdr.comp[c].height = h;
    // A partly covered block counts as a whole one: 39 samples take (39 + 7) / 8 = 5 blocks.
    comp.width_in_blocks = (w + 7) / 8;
    comp.height_in_blocks = (h + 7) / 8;
    comp.quant_tbl_no = c == 0 ? 0 : 1;
    const std::size_t count = static_cast<std::size_t>(comp.width_in_blocks) * comp.height_in_blocks * 64;
    image.coefs[c].assign(count, 0);
    image.dequantized[c].assign(count, 0);
  }
  return image;
}

namespace detail {

// Lives on the heap because a local variable changed after setjmp has no defined value once
// longjmp returns, while memory reached through a pointer keeps its contents.
struct CoefficientReader {
  const std::vector<unsigned char>* jpeg = nullptr;
  DctImage* image = nullptr;
  qz_error_mgr err;
  jpeg_decompress_struct cinfo;
  // Set as the very last step, so a jump out of any earlier libjpeg call leaves it false.
  bool ok = false;
};

inline void read_coefficients(CoefficientReader* r) {
  qz_init_error_mgr(r->err);
  r->cinfo.err = &r->err.pub;
  jpeg_create_decompress(&r->cinfo);
  if (setjmp(r->err.jump)) {
    jpeg_destroy_decompress(&r->cinfo);
    return;
  }
  jpeg_mem_src(&r->cinfo, r->jpeg->data(), static_cast<unsigned long>(r->jpeg->size()));
  jpeg_read_header(&r->cinfo, TRUE);
  // These are the quantised values as stored in the file, with no dequantisation or inverse DCT.
  // The arrays belong to cinfo and go away with it, hence the copy below.
  jvirt_barray_ptr* arrays = jpeg_read_coefficients(&r->cinfo);
  DctImage& image = *r->image;
  image.hdr.image_width = static_cast<int>(r->cinfo.image_width);
  image.hdr.image_height = static_cast<int>(r->cinfo.image_height);
  image.hdr.color_space = r->cinfo.jpeg_color_space;
  image.hdr.num_components = r->cinfo.num_components;
  for (int t = 0; t < NUM_QUANT_TBLS; ++t) {
    // Slots can have gaps, and numTables ends as the highest used slot plus one: tables in slots 0
    // and 2 give 3, with slot 1 left at zeros.
    if (!r->cinfo.quant_tbl_ptrs[t]) continue;
    image.numTables = t + 1;
    for (int k = 0; k < 64; ++k) image.tables[t][k] = r->cinfo.quant_tbl_ptrs[t]->quantval[k];
  }
  for (int c = 0; c < r->cinfo.num_components; ++c) {
    const jpeg_component_info& info = r->cinfo.comp_info[c];
    dctcomp& comp = image.comps[c];
    comp.width = image.hdr.comp[c].width = static_cast<int>(info.downsampled_width);
    comp.height = image.hdr.comp[c].height = static_cast<int>(info.downsampled_height);
    comp.width_in_blocks = static_cast<int>(info.width_in_blocks);
    comp.height_in_blocks = static_cast<int>(info.height_in_blocks);
    comp.quant_tbl_no = info.quant_tbl_no;
    comp.h_samp_factor = info.h_samp_factor;
    comp.v_samp_factor = info.v_samp_factor;
    const std::size_t count = static_cast<std::size_t>(comp.width_in_blocks) * comp.height_in_blocks * 64;
    image.coefs[c].resize(count);
    image.dequantized[c].assign(count, 0);
    for (int by = 0; by < comp.height_in_blocks; ++by) {
      // Rows are fetched one at a time, because libjpeg may keep only part of the array in memory.
      // FALSE asks for reading only.
      JBLOCKARRAY row = (*r->cinfo.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&r->cinfo), arrays[c],
                                                            static_cast<JDIMENSION>(by), 1, FALSE);
      // width_in_blocks leaves out the padding blocks that libjpeg may hold at the right edge to
      // complete an MCU.
      for (int bx = 0; bx < comp.width_in_blocks; ++bx)
        for (int k = 0; k < 64; ++k) image.block(c, by, bx)[k] = row[0][bx][k];
    }
  }
  jpeg_finish_decompress(&r->cinfo);
  jpeg_destroy_decompress(&r->cinfo);
  r->ok = true;
}

}  // namespace detail

// The coefficients and tables of a JPEG; numTables is 0 when libjpeg
// refused it.
inline DctImage read_dct_image(const std::vector<unsigned char>& jpeg) {
  DctImage image;
  auto* reader = new detail::CoefficientReader;
  reader->jpeg = &jpeg;
  reader->image = &image;
  detail::read_coefficients(reader);
  // An error can strike after some components are filled, so the partial picture is thrown away
  // and numTables returns to 0.
  if (!reader->ok) image = DctImage{};
  delete reader;
  return image;
}

namespace detail {

struct CoefficientWriter {
  const std::vector<unsigned char>* base = nullptr;
  const DctImage* image = nullptr;
  qz_error_mgr err;
  jpeg_decompress_struct src;
  jpeg_compress_struct dst;
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
};

inline void write_coefficients(CoefficientWriter* w) {
  qz_init_error_mgr(w->err);
  w->src.err = &w->err.pub;
  // Both libjpeg objects share one error manager, so a failure in either one jumps to the same
  // branch.
  w->dst.err = &w->err.pub;
  jpeg_create_decompress(&w->src);
  jpeg_create_compress(&w->dst);
  if (setjmp(w->err.jump)) {
    jpeg_destroy_compress(&w->dst);
    jpeg_destroy_decompress(&w->src);
    std::free(w->out);
    w->out = nullptr;
    return;
  }
  jpeg_mem_src(&w->src, w->base->data(), static_cast<unsigned long>(w->base->size()));
  jpeg_read_header(&w->src, TRUE);
  jvirt_barray_ptr* arrays = jpeg_read_coefficients(&w->src);
  const DctImage& image = *w->image;
  for (int c = 0; c < w->src.num_components; ++c) {
    const dctcomp& comp = image.comps[c];
    for (int by = 0; by < comp.height_in_blocks; ++by) {
      // TRUE marks the row as modified, so libjpeg keeps the new values even if it has to swap the
      // row out.
      JBLOCKARRAY row = (*w->src.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&w->src), arrays[c],
                                                          static_cast<JDIMENSION>(by), 1, TRUE);
      for (int bx = 0; bx < comp.width_in_blocks; ++bx)
        for (int k = 0; k < 64; ++k)
          row[0][bx][k] = image.coefs[c][(static_cast<std::size_t>(by) * comp.width_in_blocks + bx) * 64 + k];
    }
  }
  // This copies the base's tables into dst, so it has to come before the loop that overwrites
  // them; the other way round the base's tables would win.
  jpeg_copy_critical_parameters(&w->src, &w->dst);
  for (int t = 0; t < image.numTables; ++t)
    if (w->dst.quant_tbl_ptrs[t])
      for (int k = 0; k < 64; ++k) w->dst.quant_tbl_ptrs[t]->quantval[k] = static_cast<UINT16>(image.tables[t][k]);
  w->dst.optimize_coding = TRUE;
  jpeg_mem_dest(&w->dst, &w->out, &w->outSize);
  // This call only sets up the writing. The blocks are read and coded in jpeg_finish_compress(),
  // so src, which owns the arrays, must stay alive until that has returned.
  jpeg_write_coefficients(&w->dst, arrays);
  jpeg_finish_compress(&w->dst);
  jpeg_finish_decompress(&w->src);
  jpeg_destroy_compress(&w->dst);
  jpeg_destroy_decompress(&w->src);
}

}  // namespace detail

// `base` with its coefficients and tables replaced by those of `image`
// (which must have base's geometry); empty when libjpeg refused.
inline std::vector<unsigned char> rewrite_jpeg(const std::vector<unsigned char>& base, const DctImage& image) {
  auto* writer = new detail::CoefficientWriter;
  writer->base = &base;
  writer->image = &image;
  detail::write_coefficients(writer);
  std::vector<unsigned char> jpeg;
  if (writer->out) jpeg.assign(writer->out, writer->out + writer->outSize);
  std::free(writer->out);
  delete writer;
  return jpeg;
}

}  // namespace qz::search_test
