// Drives the quality search the way the transcoder does, on a JPEG held in
// memory: libjpeg reads the coefficients, ctrl_alloc / ctrl_transcode search
// and requantise them in place, and libjpeg writes them again with the new
// tables. Also: a luma SSIM, the sample photos, and JPEG encoding of
// synthetic pictures and coefficients for the tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "libqz/dct_header.h"
#include "libqz/jpeg/error_manager.h"
#include "libqz/search/controller_api.h"

namespace qz::search_test {

// The tuning values as the transcoder passes them for quality type 0 with
// the library's default options.
struct Tuning {
  int dsq = 0;
  double alpha = 0.6;
  double YII = 20.0;
  int noHcCheck = 0;
  int checkHc = 1;
  // The tests set this to 100 to have the pixels kept unchanged, and to 1 to drive the steps up to
  // their limit.
  int sweepMqf = 0;
  int laq = 1;
  int op_smooth_mqf = 1;
  int op_quality = 0;
  int laqspl = 1;
  double op_abs_min_mqf = -1;
  int secant = 1;
  int neighbourStep = 1;
  double smqf = -1;
  int maxIterations = 15;
  double toleranceOverride = -1;
  double targetOverride = -1;
  int ats = 1;
  int stc = 2;
  int stp = 2;
  int nqm = 1;
  int lmc = 2;
  int resizeAsked = 0;
  int smoothnessPass = 1;
  int gradientPass = 1;
};

// Keeps the long positional argument list in one place, where a swapped pair of ints would compile
// unnoticed. Sizes come from the header and the luma record, the adjustable values from the
// tuning, and the bare 0s and 1 are the same for each run. The reference parameters carry the
// results back.
inline int call_transcode(ctrl_handle* c, const dcthdr& hdr, const dctcomp& luma, const Tuning& t, int& error,
                          double& maxMqf, int newTables[4][64], int& copySource, int& skip) {
  // Receives an output that the harness does not report.
  double second = 0;
  return ctrl_transcode(c, hdr.image_width, hdr.image_height, t.dsq, 0, t.alpha, t.YII, t.noHcCheck, t.checkHc,
                        t.sweepMqf, t.laq, 0, t.op_smooth_mqf, t.op_quality, t.laqspl, t.op_abs_min_mqf, t.secant,
                        t.neighbourStep, t.smqf, t.maxIterations, t.toleranceOverride, t.targetOverride,
                        luma.width_in_blocks, luma.height_in_blocks, t.ats, t.stc, t.stp, t.nqm, t.lmc, &error, 0,
                        t.resizeAsked, 1, t.smoothnessPass, t.gradientPass, maxMqf, second, newTables, copySource,
                        skip);
}

// How a run ended. A libjpeg error sets libjpegFailed, while a search that gives up shows in rc
// and error, so a test can tell the two apart.
struct Recompressed {
  bool libjpegFailed = false;
  // Starts at -1 so that a run which stops before the search does not look like a success.
  int rc = -1;
  int error = 0;
  int copySource = 0;
  int skip = 0;
  double maxMqf = 0;
  int numTables = 0;
  int newTables[4][64] = {};
  // The new file; empty unless the search succeeded.
  std::vector<unsigned char> jpeg;
};

namespace detail {

// Everything one run holds, trivially destructible, so that libjpeg's jump
// back lands in a frame that owns no C++ object.
struct Pipeline {
  // Borrowed from recompress(), whose arguments outlive the run.
  const unsigned char* input = nullptr;
  unsigned long inputSize = 0;
  const Tuning* tuning = nullptr;
  qz_error_mgr err;
  jpeg_decompress_struct src;
  jpeg_compress_struct dst;
  jvirt_barray_ptr* coefs = nullptr;
  dcthdr hdr;
  dctcomp comps[kMaxComponents];
  int tables[4][64] = {};
  ctrl_handle* ctrl = nullptr;
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  Recompressed* result = nullptr;
};

// Reads the coefficients, runs the search on them and writes them back. Results leave through
// p->result and p->out; recompress() copies the bytes and frees the buffer. Cleanup of the libjpeg
// objects and the controller is spelled out on each way out, since no destructor does it.
inline void run_pipeline(Pipeline* p) {
  // Bound before setjmp and not changed later, so it is still usable after a jump back.
  Recompressed& r = *p->result;
  qz_init_error_mgr(p->err);
  p->src.err = &p->err.pub;
  p->dst.err = &p->err.pub;
  jpeg_create_decompress(&p->src);
  jpeg_create_compress(&p->dst);
  if (setjmp(p->err.jump)) {
    r.libjpegFailed = true;
    ctrl_free(p->ctrl);
    jpeg_destroy_compress(&p->dst);
    jpeg_destroy_decompress(&p->src);
    std::free(p->out);
    p->out = nullptr;
    return;
  }
  jpeg_mem_src(&p->src, p->input, p->inputSize);
  jpeg_read_header(&p->src, TRUE);
  p->coefs = jpeg_read_coefficients(&p->src);

  const jpeg_decompress_struct& s = p->src;
  p->hdr.image_width = static_cast<int>(s.image_width);
  p->hdr.image_height = static_cast<int>(s.image_height);
  p->hdr.color_space = s.jpeg_color_space;
  p->hdr.num_components = s.num_components;
  for (int c = 0; c < s.num_components; ++c) {
    const jpeg_component_info& info = s.comp_info[c];
    p->hdr.comp[c].width = static_cast<int>(info.downsampled_width);
    p->hdr.comp[c].height = static_cast<int>(info.downsampled_height);
    dctcomp& comp = p->comps[c];
    // The records receive geometry only. The coefficients stay in libjpeg's virtual arrays, which
    // ctrl_alloc gets as p->coefs.
    comp.width_in_blocks = static_cast<int>(info.width_in_blocks);
    comp.height_in_blocks = static_cast<int>(info.height_in_blocks);
    comp.h_samp_factor = info.h_samp_factor;
    comp.v_samp_factor = info.v_samp_factor;
    comp.quant_tbl_no = info.quant_tbl_no;
  }
  for (int t = 0; t < NUM_QUANT_TBLS; ++t) {
    if (!s.quant_tbl_ptrs[t]) continue;
    r.numTables = t + 1;
    for (int k = 0; k < 64; ++k) p->tables[t][k] = s.quant_tbl_ptrs[t]->quantval[k];
  }

  p->ctrl = ctrl_alloc(p->comps, &p->hdr, r.numTables, p->tables, &p->src, p->coefs, nullptr, 0, 0, r.error);
  // rc keeps its initial -1 here, so the caller sees a failure although libjpegFailed stays false.
  if (!p->ctrl) {
    jpeg_destroy_compress(&p->dst);
    jpeg_destroy_decompress(&p->src);
    return;
  }
  r.rc = call_transcode(p->ctrl, p->hdr, p->comps[0], *p->tuning, r.error, r.maxMqf, r.newTables, r.copySource,
                        r.skip);
  ctrl_free(p->ctrl);
  // Cleared at once, because a libjpeg error in the writing below jumps to the branch above, which
  // would otherwise free the same controller a second time.
  p->ctrl = nullptr;
  // A file is written only if the search succeeded and did not ask for the source to be kept.
  // Otherwise out stays null and the caller gets an empty jpeg.
  if (r.rc == 0 && !r.copySource) {
    // Brings over size, sampling and the old tables, so the new steps have to be stored after it.
    jpeg_copy_critical_parameters(&p->src, &p->dst);
    for (int t = 0; t < r.numTables; ++t) {
      if (!p->dst.quant_tbl_ptrs[t]) continue;
      for (int k = 0; k < 64; ++k) p->dst.quant_tbl_ptrs[t]->quantval[k] = static_cast<UINT16>(r.newTables[t][k]);
    }
    p->dst.optimize_coding = TRUE;
    // Setting a grey or YCbCr colour space turns this header on in libjpeg, so it is switched off
    // again to keep a JFIF marker out of the output.
    p->dst.write_JFIF_header = FALSE;
    // The copied parameters do not include the scan script. Without this a progressive source
    // would come out sequential.
    if (jpeg_has_multiple_scans(&p->src)) jpeg_simple_progression(&p->dst);
    jpeg_mem_dest(&p->dst, &p->out, &p->outSize);
    jpeg_write_coefficients(&p->dst, p->coefs);
    jpeg_finish_compress(&p->dst);
  }
  // The source is closed after the compressor has finished, because jpeg_finish_compress() still
  // reads the coefficient arrays that src owns.
  jpeg_finish_decompress(&p->src);
  jpeg_destroy_compress(&p->dst);
  jpeg_destroy_decompress(&p->src);
}

}  // namespace detail

// Returns a result on failure too, so look at libjpegFailed, rc and copySource before using jpeg.
// The default tuning is a temporary that lives until the call is over, which is long enough for
// the pointer kept in the pipeline.
inline Recompressed recompress(const std::vector<unsigned char>& input, const Tuning& tuning = {}) {
  Recompressed result;
  auto* p = new detail::Pipeline;
  p->input = input.data();
  p->inputSize = static_cast<unsigned long>(input.size());
  p->tuning = &tuning;
  p->result = &result;
  detail::run_pipeline(p);
  if (p->out) result.jpeg.assign(p->out, p->out + p->outSize);
  std::free(p->out);
  delete p;
  return result;
}

// Mean SSIM over 8x8 windows (step 4) of two planes of the same size, with
// the usual constants for 8-bit samples.
inline double ssim(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b, int width, int height) {
  // c1 is 6.5025 and c2 is 58.5225; they keep the quotient below defined for black or perfectly
  // flat windows.
  constexpr double c1 = (0.01 * 255) * (0.01 * 255);
  constexpr double c2 = (0.03 * 255) * (0.03 * 255);
  double total = 0;
  int windows = 0;
  // Only windows that fit entirely are counted, so up to three columns or rows at the far edge
  // stay out: at width 77 the last window starts at 68 and ends at 75.
  for (int y = 0; y + 8 <= height; y += 4) {
    for (int x = 0; x + 8 <= width; x += 4) {
      double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
      for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 8; ++i) {
          const std::size_t at = static_cast<std::size_t>(y + j) * width + x + i;
          const double va = a[at], vb = b[at];
          sa += va, sb += vb, saa += va * va, sbb += vb * vb, sab += va * vb;
        }
      const double ma = sa / 64, mb = sb / 64;
      const double va = saa / 64 - ma * ma, vb = sbb / 64 - mb * mb, cov = sab / 64 - ma * mb;
      // For two equal windows the covariance equals both variances and the quotient is exactly 1.
      total += ((2 * ma * mb + c1) * (2 * cov + c2)) / ((ma * ma + mb * mb + c1) * (va + vb + c2));
      ++windows;
    }
  }
  // A plane under 8 samples on either side has no window and counts as identical.
  return windows ? total / windows : 1.0;
}

// The folder of the sample photos; the calling test fails when it is not
// set or not there.
inline std::string sample_photos() {
  const char* folder = std::getenv("KESTROVA_SAMPLE_PHOTOS");
  if (!folder) {
    // ADD_FAILURE records the failure but does not end the test, so the caller has to stop on the
    // empty string.
    ADD_FAILURE() << "KESTROVA_SAMPLE_PHOTOS is not set (run through ctest)";
    return {};
  }
  if (!std::ifstream(std::string(folder) + "/.complete")) {
    ADD_FAILURE() << "no sample photos in " << folder << " (tools/fetch-sample-photos)";
    return {};
  }
  return folder;
}

// A file that cannot be opened gives an empty vector, not an error.
inline std::vector<unsigned char> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A JPEG of `components` planes whose samples come from `sample(c, x, y)`,
// coded with the given libjpeg quality and sampling factors.
struct Synthetic {
  int width = 64;
  int height = 64;
  int components = 3;
  int quality = 95;
  int h_samp0 = 2;  // luma sampling; chroma is 1x1
  int v_samp0 = 2;
  // Must be set before encode(), since calling an empty std::function throws. Results outside 0 to
  // 255 are clamped there.
  std::function<int(int c, int x, int y)> sample;
  bool progressive = false;
};

namespace detail {

struct Encoder {
  const Synthetic* recipe = nullptr;
  const unsigned char* pixels = nullptr;  // interleaved
  qz_error_mgr err;
  jpeg_compress_struct cinfo;
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
};

inline void run_encoder(Encoder* e) {
  const Synthetic& s = *e->recipe;
  qz_init_error_mgr(e->err);
  e->cinfo.err = &e->err.pub;
  jpeg_create_compress(&e->cinfo);
  if (setjmp(e->err.jump)) {
    jpeg_destroy_compress(&e->cinfo);
    std::free(e->out);
    e->out = nullptr;
    return;
  }
  jpeg_mem_dest(&e->cinfo, &e->out, &e->outSize);
  e->cinfo.image_width = static_cast<JDIMENSION>(s.width);
  e->cinfo.image_height = static_cast<JDIMENSION>(s.height);
  e->cinfo.input_components = s.components;
  // The samples are declared to be in the colour space that the file will use, so libjpeg codes
  // the planes without converting them.
  e->cinfo.in_color_space = s.components == 1 ? JCS_GRAYSCALE : JCS_YCbCr;
  // Needs the input colour space, and resets quality, sampling and scan settings, so those have to
  // follow.
  jpeg_set_defaults(&e->cinfo);
  // TRUE limits the steps to 255, which keeps the tables 8-bit.
  jpeg_set_quality(&e->cinfo, s.quality, TRUE);
  if (s.components == 3) {
    e->cinfo.comp_info[0].h_samp_factor = s.h_samp0;
    e->cinfo.comp_info[0].v_samp_factor = s.v_samp0;
  }
  if (s.progressive) jpeg_simple_progression(&e->cinfo);
  jpeg_start_compress(&e->cinfo, TRUE);
  // jpeg_write_scanlines() advances next_scanline, which is what ends this loop.
  while (e->cinfo.next_scanline < e->cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(e->pixels + static_cast<std::size_t>(e->cinfo.next_scanline) * s.width *
                                                        s.components);
    jpeg_write_scanlines(&e->cinfo, &row, 1);
  }
  jpeg_finish_compress(&e->cinfo);
  jpeg_destroy_compress(&e->cinfo);
}

}  // namespace detail

inline std::vector<unsigned char> encode(const Synthetic& s) {
  std::vector<unsigned char> pixels(static_cast<std::size_t>(s.width) * s.height * s.components);
  // Interleaves the planes: with 3 components at width 64, pixel (2, 1) starts at (1 * 64 + 2) * 3
  // = 198.
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x)
      for (int c = 0; c < s.components; ++c)
        pixels[(static_cast<std::size_t>(y) * s.width + x) * s.components + c] =
            static_cast<unsigned char>(std::clamp(s.sample(c, x, y), 0, 255));
  auto* e = new detail::Encoder;
  e->recipe = &s;
  e->pixels = pixels.data();
  detail::run_encoder(e);
  std::vector<unsigned char> jpeg;
  if (e->out) jpeg.assign(e->out, e->out + e->outSize);
  std::free(e->out);
  delete e;
  return jpeg;
}

// A textured test picture: gradients, a few edges and some fine detail, so
// that the search has something to weigh.
inline int textured(int c, int x, int y) {
  if (c == 1) return 128 + static_cast<int>(20 * std::sin(x * 0.05));
  if (c == 2) return 128 + static_cast<int>(20 * std::cos(y * 0.07));
  const int base = 60 + (x * 120) / 256 + (y * 40) / 256;
  // A checkerboard of 40 x 56 cells: (40, 0) gives 1 and adds 50, while (40, 56) gives 2 and adds
  // nothing.
  const int edge = ((x / 40 + y / 56) % 2) * 50;
  const int detail = static_cast<int>(12 * std::sin(x * 0.9) * std::cos(y * 0.7));
  return base + edge + detail;
}

}  // namespace qz::search_test
