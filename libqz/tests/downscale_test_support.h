// Helpers of the downscaler tests: small JPEGs made in memory, a transcoder
// that has read one (as the decoder stage leaves it before downscaling),
// decoding the DCT file back to pixels, and reference planes to compare
// against.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "libqz/core_log.h"
#include "libqz/dct/scaled_idct.h"
#include "libqz/downscale/downscale.h"
#include "libqz/downscale/plan.h"
#include "libqz/trans/intermediate_files.h"
#include "libqz/trans/transcoder.h"

namespace qz::downscale_test {

// Sampling factors of the components, luma first.
struct Layout {
  // Slots past components are zero and go unread, as compress loops over components.
  int components;
  int h[3];
  int v[3];
};
inline constexpr Layout k420{3, {2, 1, 1}, {2, 1, 1}};
inline constexpr Layout k422{3, {2, 1, 1}, {1, 1, 1}};
inline constexpr Layout k444{3, {1, 1, 1}, {1, 1, 1}};
inline constexpr Layout kGrey{1, {1, 0, 0}, {1, 0, 0}};

// What the picture holds, full size, in YCbCr. Ramps keep their chroma
// when shrunk to a few samples, so misplaced chroma shows even there.
enum class Content { kSmooth, kFlatChroma, kBlockyCr, kChromaRamps };

// Rows are packed without padding, and at() does no range check.
struct Plane {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> samples;
  std::uint8_t at(int x, int y) const { return samples[static_cast<std::size_t>(y) * width + x]; }
};

// Narrows last, so 255.6 rounds to 256 and clamps to 255 instead of wrapping to 0.
inline std::uint8_t clamp_sample(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// Interleaved YCbCr (or grey) samples of the content.
inline std::vector<std::uint8_t> make_pixels(int width, int height, int components, Content content) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * components);
  const double two_pi = 2 * std::numbers::pi;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * components];
      // Wave (up to 50 either way) plus ramp (-20 to just under 20) keeps luma within 58 to 198,
      // so nothing clips.
      p[0] = clamp_sample(128 + 50 * std::sin(two_pi * x / 97.0) * std::cos(two_pi * y / 71.0) +
                          40.0 * (x + y) / (width + height) - 20);
      // A grey pixel has one sample, so p[1] would be the next pixel, or past the end on the last.
      if (components == 1) continue;
      if (content == Content::kFlatChroma) {
        p[1] = 110;
        p[2] = 150;
        continue;
      }
      if (content == Content::kChromaRamps) {
        // Cb follows x alone and Cr y alone, so swapped planes show. At width 4 the Cb columns are
        // 60, 93, 125 and 158.
        p[1] = clamp_sample(60 + 130.0 * x / width);
        p[2] = clamp_sample(60 + 130.0 * y / height);
        continue;
      }
      p[1] = clamp_sample(128 + 40 * std::sin(two_pi * (x + 2 * y) / 173.0));
      if (content == Content::kBlockyCr) {
        // Squares of 8x8 pixels jump between two far-apart levels: (8, 0) gives 215, (8, 8) gives
        // 40. Under k420 each covers 4x4 chroma samples, so edges fall inside chroma blocks.
        p[2] = ((x / 8) + (y / 8)) % 2 ? 215 : 40;
      } else {
        p[2] = clamp_sample(128 + 40 * std::cos(two_pi * (2 * x - y) / 151.0));
      }
    }
  }
  return pixels;
}

namespace detail {

// libjpeg may jump out of here; the frame holds nothing with a destructor.
inline bool compress(const std::uint8_t* pixels, int width, int height, const Layout& layout, int quality,
                     unsigned char** out, unsigned long* out_size) {
  qz_error_mgr err;
  qz_init_error_mgr(err);
  jpeg_compress_struct cinfo;
  cinfo.err = &err.pub;
  // The jump target must be armed before the first libjpeg call that could fail. After a jump the
  // struct is torn down and false is returned.
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  // *out must be null and *out_size 0, so that libjpeg allocates the buffer with malloc; make_jpeg
  // frees it.
  jpeg_mem_dest(&cinfo, out, out_size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = layout.components;
  cinfo.in_color_space = layout.components == 1 ? JCS_GRAYSCALE : JCS_YCbCr;
  jpeg_set_defaults(&cinfo);
  jpeg_set_colorspace(&cinfo, cinfo.in_color_space);
  // jpeg_set_colorspace puts in default factors (2x2 luma for YCbCr), so the layout's own have to
  // come after it.
  for (int c = 0; c < layout.components; ++c) {
    cinfo.comp_info[c].h_samp_factor = layout.h[c];
    cinfo.comp_info[c].v_samp_factor = layout.v[c];
  }
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(pixels) +
                   static_cast<std::size_t>(cinfo.next_scanline) * width * static_cast<std::size_t>(layout.components);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

// Rows are written at the size in the JPEG header, so pixels must have room for that width *
// height * components.
inline bool decompress(const std::vector<std::uint8_t>& jpeg, std::uint8_t* pixels, int components) {
  qz_error_mgr err;
  qz_init_error_mgr(err);
  jpeg_decompress_struct cinfo;
  cinfo.err = &err.pub;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&cinfo, TRUE);
  // Must come after jpeg_read_header, which sets a default, and before jpeg_start_decompress.
  // YCbCr output avoids the default conversion to RGB, so samples compare directly with component
  // planes.
  cinfo.out_color_space = components == 1 ? JCS_GRAYSCALE : JCS_YCbCr;
  jpeg_start_decompress(&cinfo);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = pixels + static_cast<std::size_t>(cinfo.output_scanline) * cinfo.output_width * components;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

}  // namespace detail

// An empty vector means libjpeg failed.
inline std::vector<std::uint8_t> make_jpeg(int width, int height, const Layout& layout,
                                           Content content = Content::kSmooth, int quality = 90) {
  const std::vector<std::uint8_t> pixels = make_pixels(width, height, layout.components, content);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  const bool ok = detail::compress(pixels.data(), width, height, layout, quality, &out, &size);
  std::vector<std::uint8_t> jpeg;
  if (ok) jpeg.assign(out, out + size);
  std::free(out);
  return jpeg;
}

// The source decoded at full size, one plane per component.
inline std::vector<Plane> decoded_planes(const std::vector<std::uint8_t>& jpeg, int width, int height, int components) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * components);
  if (!detail::decompress(jpeg, pixels.data(), components)) return {};
  std::vector<Plane> planes(static_cast<std::size_t>(components));
  for (int c = 0; c < components; ++c) {
    Plane& p = planes[static_cast<std::size_t>(c)];
    p.width = width;
    p.height = height;
    p.samples.resize(static_cast<std::size_t>(width) * height);
    // Picks one component out of the interleaved samples: of three, Cr of pixel 5 is at 5 * 3 + 2
    // = 17.
    for (std::size_t i = 0; i < p.samples.size(); ++i) p.samples[i] = pixels[i * components + c];
  }
  return planes;
}

// How much of source sample k (of n) output sample i (of m) covers, in
// source samples.
inline double coverage(int n, int m, int i, int k) {
  const double scale = static_cast<double>(n) / m;
  // Shrinking 10 samples to 4 gives scale 2.5: output 1 spans 2.5 to 5 and takes 0.5, 1 and 1 from
  // samples 2, 3 and 4. Samples outside the span would go negative, hence the 0.
  return std::max(0.0, std::min<double>(k + 1, (i + 1) * scale) - std::max<double>(k, i * scale));
}

// Area-weighted resize: each output sample is the mean of the source area
// it covers, partly covered samples weighted by their share. The reference
// every shrink is compared against.
inline Plane area_resize(const Plane& src, int width, int height) {
  const double sx = static_cast<double>(src.width) / width;
  const double sy = static_cast<double>(src.height) / height;
  // Row results stay unrounded until the column pass, so each output sample is rounded once.
  std::vector<double> rows(static_cast<std::size_t>(src.height) * width);
  for (int y = 0; y < src.height; ++y) {
    for (int i = 0; i < width; ++i) {
      double sum = 0;
      // The k < src.width test stops a read past the row if (i + 1) * sx rounds to just above the
      // width. The weights sum to sx, so dividing gives the mean.
      for (int k = static_cast<int>(i * sx); k < src.width && k < (i + 1) * sx; ++k)
        sum += coverage(src.width, width, i, k) * src.at(k, y);
      rows[static_cast<std::size_t>(y) * width + i] = sum / sx;
    }
  }
  Plane out{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height)};
  for (int j = 0; j < height; ++j) {
    for (int i = 0; i < width; ++i) {
      double sum = 0;
      for (int k = static_cast<int>(j * sy); k < src.height && k < (j + 1) * sy; ++k)
        sum += coverage(src.height, height, j, k) * rows[static_cast<std::size_t>(k) * width + i];
      out.samples[static_cast<std::size_t>(j) * width + i] = clamp_sample(sum / sy);
    }
  }
  return out;
}

inline double psnr(const Plane& a, const Plane& b) {
  if (a.width != b.width || a.height != b.height || a.samples.empty()) return 0;
  double error = 0;
  for (std::size_t i = 0; i < a.samples.size(); ++i) {
    const double d = static_cast<double>(a.samples[i]) - b.samples[i];
    error += d * d;
  }
  if (error == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 * static_cast<double>(a.samples.size()) / error);
}

// Collects the core log's lines while alive.
class LogCapture {
 public:
  // The callback is a static function that finds its list through active_, so active_ is set
  // before the callback goes in and cleared after it comes out. Keep one capture alive at a time:
  // a second takes active_ over and clears it when it ends.
  LogCapture() {
    active_ = &lines_;
    const qz_log_callback callback{&LogCapture::collect, nullptr};
    qzlib_set_log_callback(&callback);
  }
  ~LogCapture() {
    qzlib_set_log_callback(nullptr);
    active_ = nullptr;
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  bool contains(const std::string& text) const {
    return std::any_of(lines_.begin(), lines_.end(), [&](const std::string& l) { return l == text; });
  }

 private:
  static void collect(int, const char* format, std::va_list args) {
    // Messages over 2047 characters are cut, so contains would not match their full text.
    char line[2048];
    std::vsnprintf(line, sizeof line, format, args);
    if (active_) active_->push_back(line);
  }
  static inline std::vector<std::string>* active_ = nullptr;
  std::vector<std::string> lines_;
};

namespace detail {

inline constexpr int kJumped = -100;

// setjmp sits in the frame that makes the call, so the target is still alive when libjpeg jumps,
// and no local here has a destructor to skip.
inline int guarded_read(qztrans* t) {
  if (setjmp(t->err.jump)) return kJumped;
  return qztrans_read_src_info(t);
}

// Arms the jump again, since guarded_read's frame is gone once it has returned.
inline int guarded_downscale(qztrans* t) {
  if (setjmp(t->err.jump)) return kJumped;
  return qztrans_downscale_dct_dec(t);
}

}  // namespace detail

// A transcoder initialised as qztrans_init leaves it, over a JPEG in memory.
class Transcoder {
 public:
  Transcoder() {
    qzopts_set_defaults(&opts);
    // t points into this same object, hence the deleted copies.
    t.opts = &opts;
    t.finish_decompress = 1;
    qz_init_error_mgr(t.err);
    qztrans_init_files(&t);
    t.state = 2;
  }
  ~Transcoder() {
    for (int s = 0; s < kFileSlots; ++s) destroy_and_free_fio(&t, s);
    for (std::uint8_t*& plane : t.planes) {
      std::free(plane);
      plane = nullptr;
    }
    for (dctcomp& comp : t.comps) {
      std::free(comp.coefs);
      std::free(comp.dequantized);
    }
    // libjpeg releases what the struct owns before the struct itself is freed.
    if (t.src) {
      jpeg_destroy_decompress(t.src);
      std::free(t.src);
    }
    qz_destroy_fio(t.reader);
    qz_destroy_fio(t.writer);
  }
  Transcoder(const Transcoder&) = delete;
  Transcoder& operator=(const Transcoder&) = delete;

  // Reads the header and coefficients; 0 on success.
  int load(std::vector<std::uint8_t> bytes) {
    // The reader is given a pointer into jpeg, so the bytes move to the member first and must not
    // change while it is in use. Call load once per object: a second call would replace reader and
    // writer without releasing them.
    jpeg = std::move(bytes);
    t.reader = qz_new_mem_reader_fio(jpeg.data(), jpeg.size(), 0);
    t.writer = qz_new_mem_fio(kFioBinary);
    t.stage = kStageDecoder;
    return detail::guarded_read(&t);
  }
  int downscale() { return detail::guarded_downscale(&t); }

  void octave_percent(int percent) { opts.octave_resize = {1, 0, 0, 1, static_cast<std::uint16_t>(percent)}; }
  void octave_size(int width, int height) {
    opts.octave_resize = {1, static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), 0, 1};
  }

  // The DCT file's byte count as written.
  std::size_t dct_file_bytes() const { return t.files[kDctIn] ? t.files[kDctIn]->get_pos() : 0; }

  // Reads the DCT file as the transcoder stage does and decodes every
  // component to its pixel size. Quantised blocks are dequantised with the
  // source tables the encoder would write.
  std::vector<Plane> decode_dct_file(bool dequantised) {
    t.stage = kStageTranscoder;
    if (qztrans_read_dct_file_trs(&t) != 0) return {};
    std::vector<Plane> planes;
    for (int c = 0; c < t.hdr.num_components; ++c) {
      const dctcomp& comp = t.comps[c];
      int table[64];
      // Dequantised coefficients are already multiplied, so they get a table of ones. With step 3,
      // a stored 5 becomes 15 here, while a stored 15 stays 15.
      for (int k = 0; k < 64; ++k) table[k] = dequantised ? 1 : t.src->quant_tbl_ptrs[comp.quant_tbl_no]->quantval[k];
      // The IDCT writes whole 8x8 blocks, so a component 100 wide in 13 blocks is decoded 104 wide
      // and crop drops the last 4 columns.
      Plane full{comp.width_in_blocks * 8, comp.height_in_blocks * 8, {}};
      full.samples.resize(static_cast<std::size_t>(full.width) * full.height);
      for (int by = 0; by < comp.height_in_blocks; ++by) {
        for (int bx = 0; bx < comp.width_in_blocks; ++bx) {
          const std::int16_t* block = comp.coefs + (static_cast<std::size_t>(by) * comp.width_in_blocks + bx) * 64;
          jreco_idct_8x8(table, block, &full.samples[static_cast<std::size_t>(by) * 8 * full.width + bx * 8],
                         full.width);
        }
      }
      planes.push_back(crop(full, comp.width, comp.height));
    }
    return planes;
  }

  // The plane the downscaler kept for component c.
  Plane kept_plane(int c) const {
    const int w = t.hdr.comp[c].width;
    const int h = t.hdr.comp[c].height;
    Plane p{w, h, {}};
    // Without a kept plane, samples stay empty though the size is set.
    if (t.planes[c]) p.samples.assign(t.planes[c], t.planes[c] + static_cast<std::size_t>(w) * h);
    return p;
  }

  static Plane crop(const Plane& p, int width, int height) {
    Plane out{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height)};
    // Goes row by row because the widths differ; width and height must not exceed those of p.
    for (int y = 0; y < height; ++y)
      std::memcpy(&out.samples[static_cast<std::size_t>(y) * width], &p.samples[static_cast<std::size_t>(y) * p.width],
                  static_cast<std::size_t>(width));
    return out;
  }

  qzopts opts;
  qztrans t;
  std::vector<std::uint8_t> jpeg;
};

}  // namespace qz::downscale_test
