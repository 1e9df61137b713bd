// The planar route encodes its planes itself and hands the core only the
// JPEG. Held against the core's own encoder and its plane entry point: the
// same bytes, and the same recompressed result.
#include "engine-libqz/planes/intermediate_jpeg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "libqz/context/image.h"
#include "libqz/jpeg/raw_to_jpeg.h"
#include "qzx.h"

namespace kestrova {
namespace {

// A smooth picture with a little noise, so that the quality search has
// something to weigh.
Planes picture(std::uint32_t w, std::uint32_t h, std::uint32_t cx, std::uint32_t cy) {
  std::mt19937 random(w * 31 + h * 7 + cx * 3 + cy);
  std::uniform_int_distribution<int> noise(-6, 6);
  auto sample = [&](double v) { return static_cast<std::uint8_t>(std::clamp(v + noise(random), 0.0, 255.0)); };
  Planes p;
  p.width = w;
  p.height = h;
  p.chroma_x = cx;
  p.chroma_y = cy;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) p.y.push_back(sample(40.0 + 150.0 * x / w + 40.0 * y / h));
  const std::uint32_t cw = (w + cx - 1) / cx, ch = (h + cy - 1) / cy;
  for (std::uint32_t y = 0; y < ch; ++y)
    for (std::uint32_t x = 0; x < cw; ++x) {
      p.cb.push_back(sample(100.0 + 60.0 * y / ch));
      p.cr.push_back(sample(150.0 - 50.0 * x / cw));
    }
  return p;
}

std::vector<std::uint8_t> core_encoding(const CoreLayout& l, int quality) {
  qz::qz_image_raw raw;
  raw.y = l.y.data();
  raw.cb = l.cb.data();
  raw.cr = l.cr.data();
  raw.stride = static_cast<int>(l.stride);
  raw.width = static_cast<int>(l.width);
  raw.height = static_cast<int>(l.height);
  raw.chroma = l.chroma - 1;
  qz::qz_image out;
  qz::vnlib_image_init(&out);
  if (qz::vnlib_image_raw_to_jpeg(&raw, quality, &out) != 0) return {};
  std::vector<std::uint8_t> bytes(out.data, out.data + out.len);
  qz::vnlib_free_img_from_raw(&out);
  return bytes;
}

TEST(IntermediateJpeg, SameBytesAndSameResultAsTheCoresPlaneEntry) {
  ASSERT_EQ(qzx_start(), QZX_SUCCESS);
  struct Case {
    std::uint32_t w, h, cx, cy;
  };
  // 4:2:0, 4:2:2 and 4:4:4; heights that end inside an MCU row, widths that
  // do not fill the last block.
  const Case cases[] = {{64, 48, 2, 2}, {98, 37, 2, 2}, {302, 203, 2, 1}, {130, 71, 1, 1}, {96, 64, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " chroma " + std::to_string(c.cx) + "x" +
                 std::to_string(c.cy));
    CoreLayout layout = to_core_layout(picture(c.w, c.h, c.cx, c.cy));
    ASSERT_FALSE(prepare_for_core(layout));

    const std::optional<IntermediateJpeg> ours = encode_intermediate_jpeg(layout, 92);
    ASSERT_TRUE(ours);
    const std::vector<std::uint8_t> ours_bytes(ours->bytes.get(), ours->bytes.get() + ours->length);
    ASSERT_EQ(ours_bytes, core_encoding(layout, 92));

    const RawPlanes p = layout.raw();
    std::uint8_t* from_planes = nullptr;
    std::size_t from_planes_len = 0;
    const int planes_status = qzx_recompress_yuv(p.y, p.y_len, p.cb, p.cb_len, p.cr, p.cr_len, p.stride, p.width,
                                                 p.height, p.chroma, 92, 0, 0, 0, &from_planes, &from_planes_len);
    std::uint8_t* from_jpeg = nullptr;
    std::size_t from_jpeg_len = 0;
    qzx_info info{};
    const int jpeg_status = qzx_recompress_ex(ours->bytes.get(), ours->length, 0, 0, 0, 0, 0, 0, &from_jpeg,
                                              &from_jpeg_len, &info);
    EXPECT_EQ(planes_status, QZX_SUCCESS);
    EXPECT_EQ(jpeg_status, planes_status);
    EXPECT_EQ(std::vector<std::uint8_t>(from_jpeg, from_jpeg + from_jpeg_len),
              std::vector<std::uint8_t>(from_planes, from_planes + from_planes_len));
    qzx_free(from_planes);
    qzx_free(from_jpeg);
  }
}

TEST(IntermediateJpeg, NothingForPlanesItCannotRead) {
  CoreLayout empty;
  EXPECT_FALSE(encode_intermediate_jpeg(empty, 92));
  CoreLayout no_chroma = to_core_layout(picture(64, 48, 2, 2));
  no_chroma.cr.clear();
  EXPECT_FALSE(encode_intermediate_jpeg(no_chroma, 92));
}

}  // namespace
}  // namespace kestrova
