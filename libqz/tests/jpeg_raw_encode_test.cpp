#include <gtest/gtest.h>

#include <cmath>

#include "libqz/jpeg/raw_to_jpeg.h"
#include "libqz/tests/jpeg_test_codec.h"

namespace qz {
namespace {

// Planes allocated exactly as large as the reads the encoder may make, so
// the sanitizer catches any read past them.
struct Planes {
  std::vector<unsigned char> y, cb, cr;
  qz_image_raw raw;
};

Planes gradient_planes(int width, int height, int chroma, int stride) {
  Planes p;
  const int h = chroma == kChroma444 ? 1 : 2;
  const int v = chroma == kChroma420 ? 2 : 1;
  const int chroma_rows = (height + v - 1) / v;
  p.y.resize(static_cast<std::size_t>(stride) * height);
  p.cb.resize(static_cast<std::size_t>(stride / h) * chroma_rows);
  p.cr.resize(p.cb.size());
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < stride; ++c) p.y[static_cast<std::size_t>(r) * stride + c] = static_cast<unsigned char>((r * 7 + c * 3) & 0xFF);
  for (std::size_t i = 0; i < p.cb.size(); ++i) {
    p.cb[i] = static_cast<unsigned char>(100 + i % 40);
    p.cr[i] = static_cast<unsigned char>(150 - i % 30);
  }
  p.raw = qz_image_raw{nullptr, p.y.data(), p.cb.data(), p.cr.data(), stride, width, height, chroma, nullptr};
  return p;
}

TEST(RawToJpeg, EncodesEverySamplingWithTheLastRowsRepeated) {
  struct Case {
    int width, height, chroma, stride;
    int h, v;
  };
  // Heights that leave a partial last band: 17 rows of 4:2:0 are two bands of
  // 16, 8 rows one short band, 10 rows of 4:2:2 two bands of 8.
  for (const Case& c : std::vector<Case>{{33, 17, kChroma420, 48, 2, 2}, {40, 8, kChroma420, 48, 2, 2},
                                         {24, 10, kChroma422, 32, 2, 1}, {17, 9, kChroma444, 24, 1, 1}}) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " chroma " << c.chroma);
    Planes p = gradient_planes(c.width, c.height, c.chroma, c.stride);
    qz_image out;
    vnlib_image_init(&out);
    ASSERT_EQ(vnlib_image_raw_to_jpeg(&p.raw, 92, &out), 0);
    const test::Decoded d = test::decode(std::vector<unsigned char>(out.data, out.data + out.len));
    vnlib_free_img_from_raw(&out);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.width, c.width);
    EXPECT_EQ(d.height, c.height);
    EXPECT_EQ(d.h_samp, (std::vector<int>{c.h, 1, 1}));
    EXPECT_EQ(d.v_samp, (std::vector<int>{c.v, 1, 1}));
    // Luma survives quality 92 closely, the bottom row included.
    double err = 0;
    for (int r = 0; r < c.height; ++r)
      for (int col = 0; col < c.width; ++col)
        err += std::abs(d.pixels[(static_cast<std::size_t>(r) * c.width + col) * 3] -
                        p.y[static_cast<std::size_t>(r) * c.stride + col]);
    EXPECT_LT(err / (c.width * c.height), 3.0);
  }
}

TEST(RawToJpeg, UsesTheStandardTableScaledForTheQuality) {
  Planes p = gradient_planes(16, 16, kChroma420, 16);
  qz_image out;
  vnlib_image_init(&out);
  ASSERT_EQ(vnlib_image_raw_to_jpeg(&p.raw, 92, &out), 0);
  const test::Decoded d = test::decode(std::vector<unsigned char>(out.data, out.data + out.len));
  vnlib_free_img_from_raw(&out);
  // Quality 92 scales the example luminance table by 16 %: 16 -> 3, 99 -> 16.
  EXPECT_EQ(d.luma_table[0], 3);
  EXPECT_EQ(d.luma_table[63], 16);
  for (std::uint16_t q : d.luma_table) {
    EXPECT_GE(q, 1);
    EXPECT_LE(q, 255);
  }
}

}  // namespace
}  // namespace qz
