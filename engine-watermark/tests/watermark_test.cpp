// apply_watermark: the mark placed in displayed coordinates, its colours
// through the image's profile, the cache, and every refusal before a pixel
// is written.
#include "engine-watermark/watermark.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "engine-watermark/logo/logo_digest.h"
#include "engine-watermark/tests/icc_fixtures.h"
#include "engine-watermark/tests/png_fixtures.h"
#include "engine-watermark/tests/test_files.h"

namespace kestrova {
namespace {

// The one spot number is given for all three image shapes, so a test that doesn't set spots itself
// gets the same corner whatever the image's proportions.
WatermarkOptions text_mark(std::string text, std::uint32_t size = 20, std::uint32_t spot = 8,
                           WatermarkColor colour = WatermarkColor::white) {
  return WatermarkOptions{TextMark{std::move(text), colour}, size, 100, Spots{spot, spot, spot}};
}

// Widening w to size_t first keeps the product out of 32-bit arithmetic. The inner parentheses
// matter: they ask for that many zero bytes, where braces would make a list of two elements.
PixelBuffer black(std::uint32_t w, std::uint32_t h, std::uint8_t channels = 3) {
  return PixelBuffer{std::vector<std::uint8_t>(std::size_t{w} * h * channels, 0), w, h, channels};
}

// Reads the first channel only, which is enough for white or grey marks on black, where the
// channels of a pixel are equal. Column and row are stored coordinates, not displayed ones.
std::uint8_t at(const PixelBuffer& p, std::uint32_t column, std::uint32_t row) {
  return p.data[(std::size_t{row} * p.width + column) * p.channels];
}

// The smallest stored rectangle holding every pixel brighter than `level`.
struct Box {
  std::uint32_t left, top, right, bottom;  // inclusive
};
// The box starts inside out, left and top at the size and right and bottom at 0, so the first
// bright pixel sets all four sides. With no bright pixel it comes back inside out, and bounds
// checks like those in the first test would still pass.
Box bright_box(const PixelBuffer& p, std::uint8_t level) {
  Box b{p.width, p.height, 0, 0};
  for (std::uint32_t y = 0; y < p.height; ++y)
    for (std::uint32_t x = 0; x < p.width; ++x)
      if (at(p, x, y) > level) b = {std::min(b.left, x), std::min(b.top, y), std::max(b.right, x), std::max(b.bottom, y)};
  return b;
}

TEST(ApplyWatermark, WhiteTextInTheBottomRightSpot) {
  MarkCache cache;
  CancelToken cancel;
  PixelBuffer pixels = black(1000, 600);
  const Expected<WatermarkPlacement> placed =
      apply_watermark(cache, pixels, 1, std::nullopt, text_mark("Hi"), std::nullopt, cancel);
  ASSERT_TRUE(placed) << placed.error().message;
  // The far edges are exclusive: 970 leaves 30 pixels to the right edge, and 570 leaves 30 to the
  // bottom. The last column and row of the mark are therefore 969 and 569, the limits checked for
  // the ink below.
  EXPECT_EQ(placed->x + placed->width, 970);
  EXPECT_EQ(placed->y + placed->height, 570);
  EXPECT_EQ(placed->height, 90u);  // 15 % of the height
  EXPECT_FALSE(placed->icc_fallback);

  const Box ink = bright_box(pixels, 128);
  EXPECT_GE(ink.left, static_cast<std::uint32_t>(placed->x));
  EXPECT_GE(ink.top, static_cast<std::uint32_t>(placed->y));
  EXPECT_LE(ink.right, 969u);
  EXPECT_LE(ink.bottom, 569u);
  // Some pixel is fully covered and fully white. This also proves that the box above was not the
  // empty one, since 255 is over its level of 128.
  EXPECT_EQ(*std::max_element(pixels.data.begin(), pixels.data.end()), 255);
  EXPECT_EQ(at(pixels, 5, 5), 0);
  EXPECT_EQ(cache.size_for_tests(), 1u);
}

TEST(ApplyWatermark, GeometryIsDisplayedAndWritesFollowTheOrientation) {
  // Stored 600 × 1000 with orientation 6 shows as 1000 × 600; the bottom
  // right of the display is the stored bottom left.
  MarkCache cache;
  CancelToken cancel;
  PixelBuffer upright = black(1000, 600);
  PixelBuffer turned = black(600, 1000);
  const auto a = apply_watermark(cache, upright, 1, std::nullopt, text_mark("Hi"), std::nullopt, cancel);
  const auto b = apply_watermark(cache, turned, 6, std::nullopt, text_mark("Hi"), std::nullopt, cancel);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->x, b->x);
  EXPECT_EQ(a->y, b->y);
  EXPECT_EQ(cache.size_for_tests(), 1u);  // the same displayed size shares the mark
  // Displayed (xd, yd) is stored at column yd, row 999 - xd: displayed (0, 0) is column 0, row
  // 999, and displayed (999, 599) is column 599, row 0. Taking every third row and column compares
  // a ninth of the pixels.
  for (std::uint32_t yd = 0; yd < 600; yd += 3)
    for (std::uint32_t xd = 0; xd < 1000; xd += 3)
      ASSERT_EQ(at(upright, xd, yd), at(turned, yd, 999 - xd)) << xd << "," << yd;

  // A portrait image takes the portrait spot.
  PixelBuffer tall = black(600, 1000);
  WatermarkOptions spots = text_mark("Hi");
  // Three different spots, so that a wrong choice would show in the position. The second is the
  // portrait one, and 0 is the top left.
  spots.spots = Spots{8, 0, 4};
  const auto c = apply_watermark(cache, tall, 1, std::nullopt, spots, std::nullopt, cancel);
  ASSERT_TRUE(c);
  // The margin is 18 on both axes for a width of 600, and was 30 for a width of 1000: 3 % of the
  // displayed width in both cases.
  EXPECT_EQ(c->x, 18);
  EXPECT_EQ(c->y, 18);
}

// Both images are 1000 wide and use the same options, so only the height tells their marks apart.
// A cache that ignored it would hand the low image a mark taller than the image itself.
TEST(ApplyWatermark, AMarkMadeForATallImageIsNotReusedOnALowerOne) {
  MarkCache cache;
  CancelToken cancel;
  PixelBuffer tall = black(1000, 3000);
  PixelBuffer low = black(1000, 200);
  const auto first = apply_watermark(cache, tall, 1, std::nullopt, text_mark("Hi", 50), std::nullopt, cancel);
  const auto second = apply_watermark(cache, low, 1, std::nullopt, text_mark("Hi", 50), std::nullopt, cancel);
  ASSERT_TRUE(first && second);
  EXPECT_GT(first->height, 200u);
  EXPECT_EQ(second->height, 30u);  // 15 % of 200
  EXPECT_EQ(cache.size_for_tests(), 2u);
}

TEST(ApplyWatermark, ColoursGoThroughTheImageProfile) {
  MarkCache cache;
  CancelToken cancel;
  // A grey image with an RGB profile: no usable profile, sRGB assumed.
  const test::Bytes rgb_profile = test::icc_profile("RGB ", test::srgb_like_tags(test::curv_gamma(0x0233)));
  PixelBuffer grey = black(400, 300, 1);
  const auto g = apply_watermark(cache, grey, 1, std::span<const std::uint8_t>(rgb_profile), text_mark("Hi", 20, 4),
                                 std::nullopt, cancel);
  ASSERT_TRUE(g);
  // An unusable profile is reported through the flag and does not fail the call: the mark is still
  // drawn.
  EXPECT_TRUE(g->icc_fallback);
  EXPECT_EQ(*std::max_element(grey.data.begin(), grey.data.end()), 255);

  // Colourants twice those of sRGB with a linear curve: white light is half
  // the device's range, code 128 (sRGB would give 255).
  const test::Bytes identity = test::curv_table({});
  // The three X values add up to 2 × 0.96422, twice the D50 white, and Y and Z double likewise.
  // White therefore needs 0.5 of each channel, and with a linear curve 0.5 × 255 = 127.5 is stored
  // as 128.
  const test::Bytes doubled = test::icc_profile(
      "RGB ", {{"rTRC", identity},
               {"gTRC", identity},
               {"bTRC", identity},
               {"rXYZ", test::xyz(2 * 0.4360747, 2 * 0.2225045, 2 * 0.0139322)},
               {"gXYZ", test::xyz(2 * 0.3850649, 2 * 0.7168786, 2 * 0.0971045)},
               {"bXYZ", test::xyz(2 * 0.1430804, 2 * 0.0606169, 2 * 0.7141733)}});
  PixelBuffer rgb = black(400, 300);
  const auto w =
      apply_watermark(cache, rgb, 1, std::span<const std::uint8_t>(doubled), text_mark("Hi", 20, 4), std::nullopt, cancel);
  ASSERT_TRUE(w);
  EXPECT_FALSE(w->icc_fallback);
  EXPECT_EQ(*std::max_element(rgb.data.begin(), rgb.data.end()), 128);
}

TEST(ApplyWatermark, RefusalsLeaveThePixelsAlone) {
  CancelToken cancel;
  WatermarkOptions too_small = text_mark("Hi");
  // One below the lowest size accepted, 5.
  too_small.size = 4;
  // The digest has the 64 hex digits of a SHA-256, and every case below is called with no logo
  // path, so the missing path is what gets refused.
  const WatermarkOptions logo{LogoMark{FileTarget{"/l.png"}, LogoFormat::png, std::string(64, 'a')}, 20, 50, {}};
  struct Case {
    const char* what;
    PixelBuffer pixels;
    WatermarkOptions options;
    EngineError expected;
  };
  EngineError layout = engine_error(ErrorKind::encode_failed, "watermark: unexpected pixel layout");
  layout.scope = ErrorScope::file;
  PixelBuffer short_by_one = black(100, 80);
  // 100 × 80 × 3 is 24000 bytes; this buffer holds 23999 while its width, height and channels
  // still claim the full size.
  short_by_one.data.pop_back();
  const Case cases[] = {
      {"options out of range", black(100, 80), too_small,
       engine_error(ErrorKind::init, "watermark.size: 5-50", "badRequest")},
      {"two channels", PixelBuffer{std::vector<std::uint8_t>(100 * 80 * 2), 100, 80, 2}, text_mark("Hi"), layout},
      {"a byte short", short_by_one, text_mark("Hi"), layout},
      {"a logo without its file", black(100, 80), logo,
       engine_error(ErrorKind::init, "watermark.logoPath", "badRequest")},
      {"no ink", black(100, 80), text_mark("\u200B"),
       engine_error(ErrorKind::init, "watermark.text: nothing to draw", "badRequest")},
  };
  for (const Case& c : cases) {
    // A new cache for each case, so the count of 0 below shows that this very refusal stored
    // nothing.
    MarkCache cache;
    // The call works on a copy; the case keeps the original bytes to compare with afterwards.
    PixelBuffer pixels = c.pixels;
    const auto placed = apply_watermark(cache, pixels, 1, std::nullopt, c.options, std::nullopt, cancel);
    ASSERT_FALSE(placed) << c.what;
    EXPECT_EQ(placed.error(), c.expected) << c.what;
    EXPECT_EQ(pixels.data, c.pixels.data) << c.what;
    EXPECT_EQ(cache.size_for_tests(), 0u) << c.what;
  }
}

// The token is set before the call, yet the cache ends up with one mark: the mark is made and
// stored first, and the cancel is honoured before any pixel changes. A later call could then reuse
// the mark.
TEST(ApplyWatermark, ACancelIsSeenAfterTheMarkWasCached) {
  MarkCache cache;
  CancelToken cancel;
  cancel.set();
  PixelBuffer pixels = black(300, 200);
  const auto placed = apply_watermark(cache, pixels, 1, std::nullopt, text_mark("Hi"), std::nullopt, cancel);
  ASSERT_FALSE(placed);
  EXPECT_EQ(placed.error(), engine_error(ErrorKind::cancelled, "cancelled"));
  EXPECT_EQ(pixels.data, black(300, 200).data);
  EXPECT_EQ(cache.size_for_tests(), 1u);
}

// write_logo leaves the file's bytes in bytes_, and options() hashes them, so write_logo has to
// run first. Options taken earlier keep the digest of the file as it was then.
class LogoWatermark : public ::testing::Test {
 protected:
  // A red square with a transparent border, as the logo check leaves it.
  void write_logo(std::uint8_t red) {
    RgbaImage image{40, 20, std::vector<std::uint8_t>(40 * 20 * 4, 0)};
    // Columns 2 to 37 and rows 2 to 17 become opaque; the two pixels around them keep alpha 0.
    // Green and blue stay 0 throughout.
    for (std::uint32_t y = 2; y < 18; ++y)
      for (std::uint32_t x = 2; x < 38; ++x) {
        std::uint8_t* p = &image.pixels[(y * 40 + x) * 4];
        p[0] = red;
        p[3] = 255;
      }
    bytes_ = png_fixtures::rgba_png(image);
    test::write_file(path_, bytes_);
  }
  WatermarkOptions options() const {
    return WatermarkOptions{LogoMark{FileTarget{path_}, LogoFormat::png, hex_digest(sha256_digest(bytes_))}, 20,
                            100, Spots{4, 4, 4}};
  }

  // Must stay declared before path_, whose initialiser uses it: members are initialised in the
  // order of declaration.
  test::ScratchFolder folder_;
  std::string path_ = folder_ / "logo.png";
  std::vector<std::uint8_t> bytes_;
  CancelToken cancel_;
};

TEST_F(LogoWatermark, DrawsTheLogoInItsOwnColours) {
  write_logo(255);
  MarkCache cache;
  PixelBuffer pixels = black(1000, 1000);
  const auto placed = apply_watermark(cache, pixels, 1, std::nullopt, options(), path_, cancel_);
  ASSERT_TRUE(placed) << placed.error().message;
  // 20 % of 1000 is 200, but a PNG is enlarged at most twice: 80 × 40.
  EXPECT_EQ(placed->width, 80u);
  EXPECT_EQ(placed->height, 40u);
  // Half of 80 × 40 added to the mark's corner gives its middle, well inside the opaque part of
  // the logo. The factor 3 turns the pixel index into the byte index of its red channel.
  const std::size_t centre = static_cast<std::size_t>((placed->y + 20) * 1000 + placed->x + 40) * 3;
  EXPECT_EQ(pixels.data[centre], 255);
  EXPECT_EQ(pixels.data[centre + 1], 0);
}

TEST_F(LogoWatermark, AChangedFileIsRefusedButACachedMarkIsDrawnWithoutIt) {
  write_logo(255);
  // Taken before the file changes, so these options carry the digest of the first logo through all
  // three calls.
  const WatermarkOptions taken = options();
  MarkCache cache;
  PixelBuffer first = black(800, 600);
  ASSERT_TRUE(apply_watermark(cache, first, 1, std::nullopt, taken, path_, cancel_));

  // With the file gone, the second call can succeed only from the cached mark, and it must give
  // the same pixels as the first.
  std::filesystem::remove(path_);
  PixelBuffer second = black(800, 600);
  ASSERT_TRUE(apply_watermark(cache, second, 1, std::nullopt, taken, path_, cancel_));
  EXPECT_EQ(second.data, first.data);

  // Another red value gives other bytes at the same path, and so another digest than the one in
  // the options.
  write_logo(128);
  // An empty cache forces the file to be read again; the earlier one would still supply the old
  // mark and hide the change.
  MarkCache fresh;
  PixelBuffer third = black(800, 600);
  const auto changed = apply_watermark(fresh, third, 1, std::nullopt, taken, path_, cancel_);
  ASSERT_FALSE(changed);
  EngineError expected;
  expected.message = "watermark logo changed";
  expected.detail = "logoChanged";
  expected.scope = ErrorScope::file;
  expected.kind = ErrorKind::io;
  EXPECT_EQ(changed.error(), expected);
  EXPECT_EQ(third.data, black(800, 600).data);
}

}  // namespace
}  // namespace kestrova
