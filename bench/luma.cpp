/*
 * Turns JPEG bytes into a grey plane through libjpeg and scores two such planes with SSIM. A
 * decode failure comes out as a 0x0 plane, which the size check in the scoring turns into -1, so a
 * caller can chain the two steps and test only the final number.
 */
#include "bench/luma.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace kestrova::bench {
namespace {

// pub must stay the first member: libjpeg hands back a pointer to it, and jump_on_error casts that
// to the whole struct.
struct ErrorJump {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

void jump_on_error(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<ErrorJump*>(cinfo->err)->jump, 1); }

bool decode_into(const std::vector<std::uint8_t>& jpeg, LumaPlane& plane) {
  ErrorJump err;
  jpeg_decompress_struct cinfo;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = jump_on_error;
  // libjpeg's default error_exit ends the process; here longjmp lands back on this line with 1,
  // and the decoder is freed before failure is reported.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_GRAYSCALE;
  jpeg_start_decompress(&cinfo);
  plane.width = static_cast<int>(cinfo.output_width);
  plane.height = static_cast<int>(cinfo.output_height);
  plane.pixels.resize(static_cast<std::size_t>(plane.width) * plane.height);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = plane.pixels.data() + static_cast<std::size_t>(cinfo.output_scanline) * plane.width;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

}  // namespace

LumaPlane decode_luma(const std::vector<std::uint8_t>& jpeg) {
  LumaPlane plane;
  // A failure midway can leave plane partly filled, so a fresh empty one is returned.
  if (!decode_into(jpeg, plane)) return LumaPlane{};
  return plane;
}

double luma_ssim(const LumaPlane& a, const LumaPlane& b) {
  if (a.width != b.width || a.height != b.height || a.width < 8 || a.height < 8) return -1;
  constexpr double c1 = (0.01 * 255) * (0.01 * 255);
  constexpr double c2 = (0.03 * 255) * (0.03 * 255);
  double total = 0;
  long windows = 0;
  // Windows step by 4 and so overlap by half: a 12x8 plane gives two, at x 0 and 4.
  for (int y = 0; y + 8 <= a.height; y += 4) {
    for (int x = 0; x + 8 <= a.width; x += 4) {
      double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
      for (int j = 0; j < 8; ++j) {
        for (int i = 0; i < 8; ++i) {
          const std::size_t at = static_cast<std::size_t>(y + j) * a.width + (x + i);
          const double va = a.pixels[at], vb = b.pixels[at];
          sa += va; sb += vb; saa += va * va; sbb += vb * vb; sab += va * vb;
        }
      }
      const double n = 64;
      const double ma = sa / n, mb = sb / n;
      const double va = saa / n - ma * ma, vb = sbb / n - mb * mb, cov = sab / n - ma * mb;
      total += ((2 * ma * mb + c1) * (2 * cov + c2)) / ((ma * ma + mb * mb + c1) * (va + vb + c2));
      ++windows;
    }
  }
  return windows ? total / windows : -1;
}

}  // namespace kestrova::bench
