// The planar route has the core encode its planes and recompresses the JPEG
// in a second call, so that the planes can go in between. Held against the
// core's own encoder and its one-call plane entry point: the same bytes, and
// the same recompressed result.
#include "engine-libqz/core_calls.h"
#include "engine-libqz/planes/core_layout.h"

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
  CoreCalls core;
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

    Expected<CoreJpeg> ours = core.planes_to_jpeg(layout.raw(), 92);
    ASSERT_TRUE(ours);
    ASSERT_EQ(ours->status.code, CoreStatusCode::success);
    const std::vector<std::uint8_t> ours_bytes(ours->bytes.get(), ours->bytes.get() + ours->length);
    ASSERT_EQ(ours_bytes, core_encoding(layout, 92));

    const Expected<CoreResult> from_planes = core.recompress_yuv(layout.raw(), 0, 0);
    const Expected<CoreResult> from_jpeg = core.recompress_intermediate(ours->bytes.get(), ours->length);
    ASSERT_TRUE(from_planes && from_jpeg);
    EXPECT_EQ(from_planes->status.code, CoreStatusCode::success);
    EXPECT_EQ(from_jpeg->status.code, from_planes->status.code);
    EXPECT_EQ(from_jpeg->bytes, from_planes->bytes);
  }
  qzx_stop();
}

TEST(IntermediateJpeg, NothingForPlanesTheCoreCannotRead) {
  ASSERT_EQ(qzx_start(), QZX_SUCCESS);
  CoreCalls core;
  CoreLayout empty;
  CoreLayout no_chroma = to_core_layout(picture(64, 48, 2, 2));
  ASSERT_FALSE(prepare_for_core(no_chroma));
  no_chroma.cr.clear();
  CoreLayout odd = to_core_layout(picture(64, 48, 2, 2));
  ASSERT_FALSE(prepare_for_core(odd));
  odd.width = 63;
  for (const CoreLayout* layout : {&empty, &no_chroma, &odd}) {
    Expected<CoreJpeg> jpeg = core.planes_to_jpeg(layout->raw(), 92);
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(jpeg->status.code, CoreStatusCode::invalid_call);
    EXPECT_EQ(jpeg->bytes, nullptr);
    EXPECT_EQ(jpeg->length, 0u);
  }
  qzx_stop();
}

}  // namespace
}  // namespace kestrova
