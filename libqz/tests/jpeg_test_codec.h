// Small libjpeg helpers for tests: decode to planes, transcode with the
// core's marker copy, list the markers of a file.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <string>
#include <vector>

#include "libqz/jpeg/error_manager.h"
#include "libqz/jpeg/marker_copy.h"

namespace qz::test {

// A default-constructed value is also the failure result: ok is false, the sizes are zero and the
// vectors are empty. After a good decode, h_samp and v_samp hold one entry per component.
struct Decoded {
  bool ok = false;
  int width = 0;
  int height = 0;
  int components = 0;
  std::vector<int> h_samp, v_samp;
  std::vector<unsigned char> pixels;  // interleaved, in the file's colour space
  std::uint16_t luma_table[64] = {};  // natural order
};

inline Decoded decode(const std::vector<unsigned char>& jpeg) {
  Decoded d;
  qz_error_mgr err;
  qz_init_error_mgr(err);
  jpeg_decompress_struct cinfo;
  cinfo.err = &err.pub;
  // Fatal libjpeg errors land here. Returning a fresh value keeps half-filled results from an
  // interrupted decode away from the caller.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return Decoded{};
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&cinfo, TRUE);
  // Asking for the stored colour space turns off colour conversion, so tests compare samples as
  // coded. It has to stand after jpeg_read_header, which sets the default, and before
  // jpeg_start_decompress, which fixes the choice.
  cinfo.out_color_space = cinfo.jpeg_color_space;
  jpeg_start_decompress(&cinfo);
  d.width = static_cast<int>(cinfo.output_width);
  d.height = static_cast<int>(cinfo.output_height);
  d.components = cinfo.output_components;
  for (int c = 0; c < cinfo.num_components; ++c) {
    d.h_samp.push_back(cinfo.comp_info[c].h_samp_factor);
    d.v_samp.push_back(cinfo.comp_info[c].v_samp_factor);
  }
  for (int k = 0; k < 64; ++k) d.luma_table[k] = cinfo.quant_tbl_ptrs[0]->quantval[k];
  // The cast comes first so the whole product is computed in size_t; 4000 x 3000 with 3 components
  // needs 36,000,000 bytes.
  d.pixels.resize(static_cast<std::size_t>(d.width) * d.height * d.components);
  // jpeg_read_scanlines advances output_scanline, which both ends the loop and picks the next
  // row's place in pixels.
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = d.pixels.data() + static_cast<std::size_t>(cinfo.output_scanline) * d.width * d.components;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  d.ok = true;
  return d;
}

// Copies the coefficients into a new file with the core's marker copy.
inline std::vector<unsigned char> transcode(const std::vector<unsigned char>& jpeg, int option,
                                            const qz_caller_meta* meta) {
  qz_error_mgr err;
  qz_init_error_mgr(err);
  jpeg_decompress_struct src;
  jpeg_compress_struct dst;
  unsigned char* out = nullptr;
  unsigned long out_size = 0;
  src.err = &err.pub;
  // Both objects share one error manager, so a failure while reading or writing reaches the same
  // setjmp and frees both.
  dst.err = &err.pub;
  jpeg_create_decompress(&src);
  jpeg_create_compress(&dst);
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&dst);
    jpeg_destroy_decompress(&src);
    std::free(out);
    return {};
  }
  jpeg_mem_src(&src, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  // The choice of markers must be made before the header is read, because libjpeg discards markers
  // nobody asked it to save.
  jcopy_markers_setup(&src, option);
  jpeg_read_header(&src, TRUE);
  jvirt_barray_ptr* coefs = jpeg_read_coefficients(&src);
  jpeg_copy_critical_parameters(&src, &dst);
  // Stops libjpeg from adding a JFIF segment of its own. jpeg_copy_critical_parameters resets this
  // flag, so the line must follow it.
  dst.write_JFIF_header = FALSE;
  jpeg_mem_dest(&dst, &out, &out_size);
  jpeg_write_coefficients(&dst, coefs);
  // Markers can be written only after jpeg_write_coefficients has put out SOI and before
  // jpeg_finish_compress writes the tables, frame and scans.
  jcopy_markers_execute(&src, &dst, option, meta);
  // The coefficient arrays belong to src and are read during this call, so src must not be
  // finished or destroyed earlier.
  jpeg_finish_compress(&dst);
  jpeg_finish_decompress(&src);
  jpeg_destroy_compress(&dst);
  jpeg_destroy_decompress(&src);
  std::vector<unsigned char> result(out, out + out_size);
  std::free(out);
  return result;
}

struct Segment {
  int marker;
  std::vector<unsigned char> payload;
};

// The segments from SOI up to the first scan.
inline std::vector<Segment> segments_of(const std::vector<unsigned char>& jpeg) {
  std::vector<Segment> list;
  std::size_t p = 2;
  while (p + 4 <= jpeg.size() && jpeg[p] == 0xFF) {
    const int marker = jpeg[p + 1];
    // The length counts its own two bytes but not the marker. A length of 7 means 5 payload bytes,
    // with the next segment 9 bytes after this one's 0xFF.
    const std::size_t len = (jpeg[p + 2] << 8) | jpeg[p + 3];
    if (p + 2 + len > jpeg.size()) break;
    list.push_back({marker, std::vector<unsigned char>(jpeg.begin() + static_cast<long>(p + 4),
                                                        jpeg.begin() + static_cast<long>(p + 2 + len))});
    // The scan header is kept as the last entry; the entropy-coded data behind it has no segment
    // structure to follow.
    if (marker == 0xDA) break;
    p += 2 + len;
  }
  return list;
}

// Puts segments right after SOI.
inline std::vector<unsigned char> with_segments(std::vector<unsigned char> jpeg, const std::vector<Segment>& extra) {
  std::vector<unsigned char> add;
  for (const Segment& s : extra) {
    // The length field has 16 bits, so a payload may hold at most 65533 bytes.
    const std::size_t len = s.payload.size() + 2;
    add.insert(add.end(), {0xFF, static_cast<unsigned char>(s.marker), static_cast<unsigned char>(len >> 8),
                           static_cast<unsigned char>(len & 0xFF)});
    add.insert(add.end(), s.payload.begin(), s.payload.end());
  }
  jpeg.insert(jpeg.begin() + 2, add.begin(), add.end());
  return jpeg;
}

}  // namespace qz::test
