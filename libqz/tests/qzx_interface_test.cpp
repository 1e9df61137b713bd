// The compression core as its users see it: only the qzx_ functions, over
// real photos and crafted files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "libqz/tests/jpeg_test_codec.h"
#include "libqz/tests/qzx_test_support.h"
#include "libqz/tests/search_jpeg_harness.h"
#include "qzx.h"

namespace qz {
namespace {

using namespace qzx_test;
using search_test::read_file;
using search_test::sample_photos;

// Takes the first component of each interleaved pixel: indexes 0, 3, 6 of a three-component
// picture, or 0, 1, 2 of a grey one. The SSIM checks below therefore compare luma only, and one
// helper serves both kinds of photo.
std::vector<unsigned char> luma_of(const test::Decoded& d) {
  std::vector<unsigned char> y(static_cast<std::size_t>(d.width) * d.height);
  for (std::size_t i = 0; i < y.size(); ++i) y[i] = d.pixels[i * static_cast<std::size_t>(d.components)];
  return y;
}

// Walks the JPEG's segments and counts the COM ones (marker 0xFE) that open with the product text.
// What follows the 0x is left open, so the count does not depend on it.
int count_product_comments(const Bytes& jpeg) {
  int n = 0;
  for (const test::Segment& s : test::segments_of(jpeg)) {
    const std::string text(s.payload.begin(), s.payload.end());
    // Searching backwards from position 0 makes rfind a prefix test: a comment that holds the text
    // further in gives npos and is not counted.
    if (s.marker == 0xFE && text.rfind("Optimized by Kestrova 3.18.32.253404998-YEV 0x", 0) == 0) ++n;
  }
  return n;
}

// No Core is created here, so the test relies on the core being stopped when it runs. The other
// tests see to that, because each one's Core calls qzx_stop as it goes out of scope.
TEST(CoreInterface, EveryEntryPointWaitsForStart) {
  const Bytes jpeg = search_test::encode({32, 32, 3, 90, 2, 2, search_test::textured});
  Output out;
  qzx_info info{};
  qzx_plane_sizes sizes{};
  std::uint8_t plane[64] = {};
  EXPECT_EQ(qzx_info_of(jpeg.data(), jpeg.size(), &info), QZX_NOT_STARTED);
  EXPECT_EQ(qzx_recompress_full(jpeg.data(), jpeg.size(), 1, 1, 0, &out.data, &out.len, nullptr), QZX_NOT_STARTED);
  EXPECT_EQ(qzx_recompress_ex(jpeg.data(), jpeg.size(), 0, 0, 0, 1, 1, 0, &out.data, &out.len, nullptr),
            QZX_NOT_STARTED);
  EXPECT_EQ(qzx_resize(jpeg.data(), jpeg.size(), &out.data, &out.len, 0.5f), QZX_NOT_STARTED);
  EXPECT_EQ(qzx_yuv_of(jpeg.data(), jpeg.size(), &info, &sizes, &out.data, &out.len), QZX_NOT_STARTED);
  EXPECT_EQ(qzx_decodes(jpeg.data(), jpeg.size()), QZX_NOT_STARTED);
  EXPECT_EQ(qzx_recompress_yuv(plane, 64, plane, 64, plane, 64, 8, 8, 8, 1, 92, 0, 0, 0, &out.data, &out.len),
            QZX_NOT_STARTED);
  EXPECT_EQ(qzx_planes_to_jpeg(plane, 64, plane, 64, plane, 64, 8, 8, 8, 1, 92, &out.data, &out.len),
            QZX_NOT_STARTED);
  // The version must be readable without a start. The same string is part of the prefix in
  // count_product_comments, so the two literals have to change together.
  EXPECT_STREQ(qzx_version(), "3.18.32.253404998-YEV");
}

TEST(CoreInterface, RecompressesRealPhotosSmallerWithTheMarkerOnce) {
  const std::string folder = sample_photos();
  ASSERT_FALSE(folder.empty());
  // Declared before any Output, so that destruction in reverse order calls qzx_free on the buffers
  // before qzx_stop.
  Core core;
  for (const char* name : {"astronaut-q95-420.jpg", "coffee-q95-422.jpg", "chelsea-q95-444.jpg",
                           "camera-q95-grey.jpg", "astronaut-q95-progressive.jpg"}) {
    SCOPED_TRACE(name);
    const Bytes input = read_file(folder + "/" + name);
    Output out;
    qzx_info info{};
    ASSERT_EQ(qzx_recompress_full(input.data(), input.size(), 1, 1, 0, &out.data, &out.len, &info), QZX_SUCCESS);
    const Bytes output = out.bytes();
    // Multiplying before dividing keeps the integer limit close to 85%: an input of 100,050 bytes
    // gives 85,042, where dividing first would give 85,000.
    EXPECT_LT(output.size(), input.size() * 85 / 100);
    EXPECT_EQ(count_product_comments(output), 1);
    const test::Decoded a = test::decode(input);
    const test::Decoded b = test::decode(output);
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(b.width, a.width);
    EXPECT_EQ(b.height, a.height);
    EXPECT_EQ(b.h_samp, a.h_samp);
    EXPECT_EQ(b.v_samp, a.v_samp);
    EXPECT_GE(search_test::ssim(luma_of(a), luma_of(b), a.width, a.height), 0.95);

    // Its own output is recognised and skipped.
    Output again;
    EXPECT_EQ(qzx_recompress_full(output.data(), output.size(), 1, 1, 0, &again.data, &again.len, &info),
              QZX_ALREADY_PROCESSED);
    // A skipped call hands over no buffer: the pointer keeps the null that Output started with.
    EXPECT_EQ(again.data, nullptr);
    // The info is filled in even though the status is not QZX_SUCCESS, so a caller can tell why
    // the file was skipped.
    EXPECT_EQ(info.already_marked, 1);
  }
}

TEST(CoreInterface, RefusesWhatItCannotImprove) {
  const std::string folder = sample_photos();
  ASSERT_FALSE(folder.empty());
  Core core;
  const Bytes q50 = read_file(folder + "/coffee-q50-420.jpg");
  // One Output can serve both recompress calls only because both must be refused. Two successes
  // would overwrite the pointer and lose the first buffer.
  Output out;
  EXPECT_EQ(qzx_recompress_full(q50.data(), q50.size(), 1, 1, 0, &out.data, &out.len, nullptr),
            QZX_HIGHLY_COMPRESSED);

  const std::string text = "this is not a picture at all";
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  qzx_info info{};
  // Readable bytes that are no JPEG count as corrupt data, while a null pointer with length 0,
  // further down, counts as a wrong call. Callers can tell the two apart by the status.
  EXPECT_EQ(qzx_info_of(bytes, text.size(), &info), QZX_CORRUPT);
  EXPECT_EQ(qzx_recompress_full(bytes, text.size(), 1, 1, 0, &out.data, &out.len, nullptr), QZX_CORRUPT);
  EXPECT_EQ(qzx_info_of(nullptr, 0, &info), QZX_INVALID_CALL);
}

TEST(CoreInterface, TheMarkerCanBeSwitchedOffByTheEnvironment) {
  const std::string folder = sample_photos();
  ASSERT_FALSE(folder.empty());
  // The core starts before the variable is set, so the switch has to be read after qzx_start for
  // this test to pass.
  Core core;
  const Bytes input = read_file(folder + "/chelsea-q95-420.jpg");
  ::setenv("ZELK_REMOVE_COM_MARKER", "1", 1);
  Output out;
  // The status is kept and checked only after unsetenv. A failing ASSERT returns at once, and
  // would otherwise leave the variable set for the tests that expect a marker.
  const int status = qzx_recompress_full(input.data(), input.size(), 1, 1, 0, &out.data, &out.len, nullptr);
  ::unsetenv("ZELK_REMOVE_COM_MARKER");
  // This has to be fatal: a failed call yields empty bytes, which also hold no comment, and the
  // count of 0 would prove nothing.
  ASSERT_EQ(status, QZX_SUCCESS);
  EXPECT_EQ(count_product_comments(out.bytes()), 0);
}

TEST(CoreInterface, ResizesToExactlyTheTarget) {
  const std::string folder = sample_photos();
  ASSERT_FALSE(folder.empty());
  Core core;
  const Bytes input = read_file(folder + "/motorcycle-q95-420.jpg");
  const test::Decoded source = test::decode(input);
  struct Case {
    long width, height;
  };
  // Three targets: half size, a fixed size that need not keep the photo's proportions, and the
  // full size given explicitly instead of as 0 by 0.
  for (const Case& c : std::vector<Case>{{source.width / 2, source.height / 2}, {370, 250}, {source.width, source.height}}) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    Output out;
    ASSERT_EQ(qzx_recompress_ex(input.data(), input.size(), c.width, c.height, 0, 0, 0, 0, &out.data, &out.len,
                                nullptr),
              QZX_SUCCESS);
    const test::Decoded d = test::decode(out.bytes());
    EXPECT_EQ(d.width, c.width);
    EXPECT_EQ(d.height, c.height);
    // Luma 2x2 over chroma 1x1 is 4:2:0, which the output must have at each target size.
    EXPECT_EQ(d.h_samp, (std::vector<int>{2, 1, 1}));
    EXPECT_EQ(d.v_samp, (std::vector<int>{2, 1, 1}));
  }
  Output out;
  // One column more than the source has is already refused: a target may equal the source, as the
  // last case above shows, but not exceed it in width.
  EXPECT_EQ(qzx_recompress_ex(input.data(), input.size(), source.width + 1, 10, 0, 0, 0, 0, &out.data, &out.len,
                              nullptr),
            QZX_INVALID_CALL);
  // Zero for one side only is refused. Zero for both means the picture's own size, which the
  // planes test below uses.
  EXPECT_EQ(qzx_recompress_ex(input.data(), input.size(), 0, 10, 0, 0, 0, 0, &out.data, &out.len, nullptr),
            QZX_INVALID_CALL);
}

TEST(CoreInterface, PlanesRoundTripAndAreCheckedBeforeUse) {
  const std::string folder = sample_photos();
  ASSERT_FALSE(folder.empty());
  Core core;
  const Bytes input = read_file(folder + "/coffee-q95-420.jpg");
  Output planes;
  qzx_plane_sizes sizes{};
  qzx_info info{};
  ASSERT_EQ(qzx_yuv_of(input.data(), input.size(), &info, &sizes, &planes.data, &planes.len), QZX_SUCCESS);
  // The planes come back in one buffer, Y then Cb then Cr, with no gaps. The offsets used below
  // depend on this.
  ASSERT_EQ(planes.len, sizes.y_len + sizes.cb_len + sizes.cr_len);
  const std::uint32_t w = info.width, h = info.height;
  ASSERT_EQ(sizes.y_len, std::size_t{w} * h);
  // Chroma sides round up, so a luma width of 601 would give 301 chroma samples.
  ASSERT_EQ(sizes.cb_len, std::size_t{(w + 1) / 2} * ((h + 1) / 2));
  // The encoder reads whole blocks, so a caller gives rows of a stride
  // rounded up to 16 luma samples (8 chroma samples), as the planar route does.
  const std::uint32_t stride = (w + 15) & ~15u;
  const std::uint32_t cw = (w + 1) / 2, ch = (h + 1) / 2;
  // For a width of 600 the stride is 615 & ~15 = 608, and a chroma row takes 304 bytes, of which
  // 300 are samples. The vectors start zeroed, so the padding on the right stays 0.
  std::vector<std::uint8_t> y(std::size_t{stride} * h), cb(std::size_t{stride / 2} * ch), cr(cb.size());
  // Copied row by row because the rows lie w bytes apart in the source and stride bytes apart in
  // the target.
  for (std::uint32_t r = 0; r < h; ++r) std::memcpy(&y[std::size_t{r} * stride], planes.data + std::size_t{r} * w, w);
  for (std::uint32_t r = 0; r < ch; ++r) {
    std::memcpy(&cb[std::size_t{r} * (stride / 2)], planes.data + sizes.y_len + std::size_t{r} * cw, cw);
    std::memcpy(&cr[std::size_t{r} * (stride / 2)], planes.data + sizes.y_len + sizes.cb_len + std::size_t{r} * cw, cw);
  }

  Output out;
  ASSERT_EQ(qzx_recompress_yuv(y.data(), y.size(), cb.data(), cb.size(), cr.data(), cr.size(), stride, w, h,
                               QZX_CHROMA_420, 92, 0, 0, 0, &out.data, &out.len),
            QZX_SUCCESS);
  const test::Decoded a = test::decode(input);
  const test::Decoded b = test::decode(out.bytes());
  ASSERT_EQ(b.width, a.width);
  EXPECT_GE(search_test::ssim(luma_of(a), luma_of(b), a.width, a.height), 0.95);

  // The same job in two calls: the planes encoded alone, then that JPEG
  // recompressed at its own size, gives the same file.
  Output encoded;
  ASSERT_EQ(qzx_planes_to_jpeg(y.data(), y.size(), cb.data(), cb.size(), cr.data(), cr.size(), stride, w, h,
                               QZX_CHROMA_420, 92, &encoded.data, &encoded.len),
            QZX_SUCCESS);
  const test::Decoded intermediate = test::decode(encoded.bytes());
  ASSERT_TRUE(intermediate.ok);
  EXPECT_EQ(intermediate.width, a.width);
  EXPECT_EQ(intermediate.height, a.height);
  Output two_calls;
  ASSERT_EQ(qzx_recompress_ex(encoded.data, encoded.len, 0, 0, 0, 0, 0, 0, &two_calls.data, &two_calls.len, nullptr),
            QZX_SUCCESS);
  // The comparison is byte for byte, so both routes must produce identical output, down to any
  // header bytes.
  EXPECT_EQ(two_calls.bytes(), out.bytes());

  // Shared by all the refused calls that follow. The null check at the end thus covers every one
  // that was given its pointer.
  Output refused;
  // The photo's width must be even for w - 1 to be odd. Stride and plane sizes still suffice for
  // the narrower picture, so only the width can cause the refusal.
  EXPECT_EQ(qzx_recompress_yuv(y.data(), y.size(), cb.data(), cb.size(), cr.data(), cr.size(), stride, w - 1, h,
                               QZX_CHROMA_420, 92, 0, 0, 0, &refused.data, &refused.len),
            QZX_INVALID_CALL);  // odd width
  EXPECT_EQ(qzx_recompress_yuv(y.data(), y.size(), cb.data(), cb.size() - 1, cr.data(), cr.size(), stride, w, h,
                               QZX_CHROMA_420, 92, 0, 0, 0, &refused.data, &refused.len),
            QZX_INVALID_CALL);  // a chroma plane one byte short of what the encoder reads
  // Planes exactly as wide as the image are refused too: the encoder would
  // read past the end of the last chroma row.
  EXPECT_EQ(qzx_recompress_yuv(planes.data, sizes.y_len, planes.data + sizes.y_len, sizes.cb_len,
                               planes.data + sizes.y_len + sizes.cb_len, sizes.cr_len, w, w, h, QZX_CHROMA_420, 92, 0,
                               0, 0, &refused.data, &refused.len),
            QZX_INVALID_CALL);
  // The encoder alone checks its planes the same way.
  EXPECT_EQ(qzx_planes_to_jpeg(y.data(), y.size(), cb.data(), cb.size(), cr.data(), cr.size(), stride, w - 1, h,
                               QZX_CHROMA_420, 92, &refused.data, &refused.len),
            QZX_INVALID_CALL);
  EXPECT_EQ(qzx_planes_to_jpeg(y.data(), y.size(), cb.data(), cb.size() - 1, cr.data(), cr.size(), stride, w, h,
                               QZX_CHROMA_420, 92, &refused.data, &refused.len),
            QZX_INVALID_CALL);
  // Only the chroma layout differs from the call that succeeded above, so the 4 alone must cause
  // the refusal.
  EXPECT_EQ(qzx_planes_to_jpeg(y.data(), y.size(), cb.data(), cb.size(), cr.data(), cr.size(), stride, w, h, 4, 92,
                               &refused.data, &refused.len),
            QZX_INVALID_CALL);
  EXPECT_EQ(qzx_planes_to_jpeg(y.data(), y.size(), cb.data(), cb.size(), cr.data(), cr.size(), stride, w, h,
                               QZX_CHROMA_420, 92, nullptr, &refused.len),
            QZX_INVALID_CALL);
  EXPECT_EQ(refused.data, nullptr);
}

// Every sampling libjpeg writes keeps its layout through a full-size
// recompress, and its decoded chroma planes are ceil(W / x) by ceil(H / y)
// samples. Sides that fill whole MCUs matter: there a quarter-sampled chroma
// side (4:1:1, 4:1:0, 1x4) once gained a block column the source lacks, and
// the call failed.
TEST(CoreInterface, KeepsEverySamplingAtFullSize) {
  Core core;
  struct Case {
    int h, v;         // luma sampling over 1x1 chroma
    int width, height;
  };
  // With luma sampled 4x1 an MCU is 32 pixels wide: 256 is exactly 8 of them, while 250 ends in a
  // partial one. The 4x1 and 4x2 layouts are tried at both sizes.
  for (const Case& c : std::vector<Case>{{2, 2, 256, 192}, {2, 1, 256, 192}, {1, 1, 256, 192}, {1, 2, 256, 192},
                                         {4, 1, 256, 192}, {4, 1, 250, 190}, {4, 2, 256, 192}, {4, 2, 250, 190},
                                         {1, 4, 192, 256}, {2, 4, 192, 256}}) {
    SCOPED_TRACE(testing::Message() << c.h << "x" << c.v << " " << c.width << "x" << c.height);
    search_test::Synthetic recipe{c.width, c.height, 3, 95, c.h, c.v, search_test::textured};
    const Bytes input = search_test::encode(recipe);
    ASSERT_FALSE(input.empty());
    Output out;
    ASSERT_EQ(qzx_recompress_full(input.data(), input.size(), 0, 1, 0, &out.data, &out.len, nullptr), QZX_SUCCESS);
    const test::Decoded d = test::decode(out.bytes());
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.width, c.width);
    EXPECT_EQ(d.height, c.height);
    EXPECT_EQ(d.h_samp, (std::vector<int>{c.h, 1, 1}));
    EXPECT_EQ(d.v_samp, (std::vector<int>{c.v, 1, 1}));

    Output planes;
    qzx_plane_sizes sizes{};
    qzx_info info{};
    ASSERT_EQ(qzx_yuv_of(input.data(), input.size(), &info, &sizes, &planes.data, &planes.len), QZX_SUCCESS);
    // Adding the divisor less one rounds the division up. For 4x2 at 250 by 190 this is 253 / 4 =
    // 63 by 191 / 2 = 95, or 5985 samples.
    const std::size_t chroma = std::size_t((c.width + c.h - 1) / c.h) * ((c.height + c.v - 1) / c.v);
    EXPECT_EQ(sizes.y_len, std::size_t(c.width) * c.height);
    EXPECT_EQ(sizes.cb_len, chroma);
    EXPECT_EQ(sizes.cr_len, chroma);
  }
}

// A CMYK file is a JPEG the core cannot take.
Bytes cmyk_jpeg() {
  struct Encoder {
    qz_error_mgr err;
    jpeg_compress_struct cinfo;
    unsigned char* out = nullptr;
    unsigned long size = 0;
  };
  auto* e = new Encoder;
  qz_init_error_mgr(e->err);
  // The error manager must be in place before jpeg_create_compress, which already reports its
  // errors through it.
  e->cinfo.err = &e->err.pub;
  jpeg_create_compress(&e->cinfo);
  jpeg_mem_dest(&e->cinfo, &e->out, &e->size);
  e->cinfo.image_width = 64;
  e->cinfo.image_height = 64;
  e->cinfo.input_components = 4;
  e->cinfo.in_color_space = JCS_CMYK;
  // jpeg_set_defaults picks the file's colour space from in_color_space, so that field has to be
  // set first.
  jpeg_set_defaults(&e->cinfo);
  jpeg_start_compress(&e->cinfo, TRUE);
  std::vector<unsigned char> row(64 * 4, 100);
  // jpeg_write_scanlines advances next_scanline itself. The same row is written 64 times.
  while (e->cinfo.next_scanline < 64) {
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&e->cinfo, &r, 1);
  }
  jpeg_finish_compress(&e->cinfo);
  jpeg_destroy_compress(&e->cinfo);
  // The pointer and size are final only after jpeg_finish_compress. The buffer outlives
  // jpeg_destroy_compress, so it is copied here and then released with free, matching the
  // library's malloc.
  Bytes bytes(e->out, e->out + e->size);
  std::free(e->out);
  delete e;
  return bytes;
}

TEST(CoreInterface, ACmykFileFails) {
  Core core;
  const Bytes cmyk = cmyk_jpeg();
  Output out;
  // The file is well formed, so the status is QZX_FAILED and not the QZX_CORRUPT given for bytes
  // that are no JPEG.
  EXPECT_EQ(qzx_recompress_full(cmyk.data(), cmyk.size(), 1, 1, 0, &out.data, &out.len, nullptr), QZX_FAILED);
}

}  // namespace
}  // namespace qz
