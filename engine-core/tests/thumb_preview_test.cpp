/*
 * Checks the preview on small JPEGs built in memory, where the right answer is known exactly.
 * Pictures come from thumb_test::encode, while files that only need a convincing header are put
 * together from jpeg_fixtures segments. Each goes through preview_of, and the result is checked as
 * a picture, a decline or an error. The tests cover orientation, four-component colour, restart
 * markers, the colour profile, files to be declined and sizes to be refused.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "engine-core/jpeg/icc_profile.h"
#include "engine-core/tests/jpeg_fixtures.h"
#include "engine-core/tests/thumb_preview_checks.h"
#include "engine-core/tests/thumb_test_codec.h"
#include "engine-core/thumb.h"

namespace kestrova {
namespace {

using namespace thumb_test;

// Inserted right after SOI, where cameras put it.
Bytes with_orientation(const Bytes& jpeg, std::uint32_t orientation) {
  using namespace jpeg_fixtures;
  // Tag 0x0112 is Exif Orientation, with type 3 (SHORT) and count 1. The segment goes in after the
  // two SOI bytes, and the rest of the file follows unchanged.
  const Bytes app1 = exif_app1(false, {{0x0112, 3, 1, orientation}});
  Bytes out(jpeg.begin(), jpeg.begin() + 2);
  out = out + app1 + Bytes(jpeg.begin() + 2, jpeg.end());
  return out;
}

// A block in two stored corners shows where the tag moved them.
TEST(SystemPreview, TurnsThePreviewUprightForEveryOrientation) {
  constexpr std::uint32_t kW = 64;
  constexpr std::uint32_t kH = 40;
  // The background is mid grey, so both red and blue stand out from it in the channels tested
  // later.
  Image stored{Bytes(kW * kH * 3, 128), kW, kH, 3};
  for (std::uint32_t y = 0; y < 16; ++y)
    for (std::uint32_t x = 0; x < 16; ++x) {
      std::uint8_t* left = &stored.pixels[(y * kW + x) * 3];
      // Counts x from the right edge, which makes the blue block the mirror image of the red one.
      std::uint8_t* right = &stored.pixels[(y * kW + kW - 1 - x) * 3];
      left[0] = 255, left[1] = 0, left[2] = 0;     // red, stored top left
      right[0] = 0, right[1] = 0, right[2] = 255;  // blue, stored top right
    }
  const Bytes plain = thumb_test::encode(stored);

  enum Corner { top_left, top_right, bottom_right, bottom_left };
  struct Case {
    std::uint32_t orientation;
    Corner red, blue;
  };
  // Each row says where the two stored corners end up. Orientation 6 asks for a quarter turn
  // clockwise, so red moves from top left to top right and blue from top right to bottom right.
  const Case cases[] = {
      {1, top_left, top_right},     {2, top_right, top_left},  {3, bottom_right, bottom_left},
      {4, bottom_left, bottom_right}, {5, top_left, bottom_left}, {6, top_right, bottom_right},
      {7, bottom_right, top_right}, {8, bottom_left, top_left},
  };
  for (const Case& c : cases) {
    for (std::uint32_t edge : {24u, 32u, 64u}) {
      SCOPED_TRACE(testing::Message() << "orientation " << c.orientation << " edge " << edge);
      const std::optional<Image> preview = made_preview(preview_of(with_orientation(plain, c.orientation), edge));
      ASSERT_TRUE(preview);
      const bool turned = c.orientation >= 5;
      // The division is exact for these edges: 24, 32 and 64 give 15, 20 and 40. Orientations 5 to
      // 8 swap the sides, so edge 32 gives 20 x 32 instead of 32 x 20.
      const std::uint32_t shorter = edge * kH / kW;
      ASSERT_EQ(preview->width, turned ? shorter : edge);
      ASSERT_EQ(preview->height, turned ? edge : shorter);
      const auto colour_at = [&](Corner corner) {
        // Samples one pixel in from each border. Even at edge 24 a block is still 16 * 24 / 64 = 6
        // pixels wide, so the sample lies inside it.
        const std::uint32_t x = corner == top_right || corner == bottom_right ? preview->width - 2 : 1;
        const std::uint32_t y = corner == bottom_left || corner == bottom_right ? preview->height - 2 : 1;
        const std::uint8_t* p = &preview->pixels[(std::size_t{y} * preview->width + x) * 3];
        // The limits are wide to allow for JPEG loss and resampling. A colour between them returns
        // '?', which no corner expects, so it fails.
        if (p[0] > 170 && p[2] < 90) return 'r';
        if (p[2] > 170 && p[0] < 90) return 'b';
        if (std::abs(p[0] - 128) < 30 && std::abs(p[2] - 128) < 30) return 'g';
        return '?';
      };
      for (Corner corner : {top_left, top_right, bottom_right, bottom_left}) {
        // The two corners without a block must be grey, which catches a picture that was copied or
        // smeared instead of turned.
        const char expected = corner == c.red ? 'r' : corner == c.blue ? 'b' : 'g';
        EXPECT_EQ(colour_at(corner), expected) << "corner " << corner;
      }
    }
  }
}

TEST(SystemPreview, ConvertsFourComponentFilesToRgb) {
  // Stored as the program that writes Adobe CMYK does: 255 is no ink.
  struct Case {
    const char* name;
    std::array<std::uint8_t, 4> stored;
    std::array<std::uint8_t, 3> rgb;
  };
  // With 255 as no ink, each RGB value is the stored ink times the stored black, over 255. Half
  // black gives (255 * 128 + 127) / 255 = 128 in every channel.
  const Case cases[] = {
      {"paper", {255, 255, 255, 255}, {255, 255, 255}},
      {"full magenta", {255, 0, 255, 255}, {255, 0, 255}},
      {"full cyan and yellow", {0, 255, 0, 255}, {0, 255, 0}},
      {"half black", {255, 255, 255, 128}, {128, 128, 128}},
  };
  for (const J_COLOR_SPACE stored_as : {JCS_CMYK, JCS_YCCK}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << (stored_as == JCS_YCCK ? " as YCCK" : " as CMYK"));
      Image cmyk{Bytes(), 48, 32, 4};
      for (int i = 0; i < 48 * 32; ++i) cmyk.pixels.insert(cmyk.pixels.end(), c.stored.begin(), c.stored.end());
      // libjpeg writes an Adobe marker for both CMYK and YCCK, and the decoder reads that marker
      // as a sign that the inks are inverted.
      const Bytes jpeg = thumb_test::encode(cmyk, {.input = JCS_CMYK, .stored = stored_as, .quality = 95});
      const std::optional<Image> preview = made_preview(preview_of(jpeg, 24));
      ASSERT_TRUE(preview);
      ASSERT_EQ(preview->channels, 3u);
      // 48 x 32 at edge 24 becomes 24 x 16, so row 8, column 12 is the centre. The picture is one
      // flat colour, so only conversion and coding loss can move the value.
      const std::uint8_t* centre = &preview->pixels[(std::size_t{8} * preview->width + 12) * 3];
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(centre[k], c.rgb[k], 6) << "channel " << k;
    }
  }
}

// Restart markers end every interval's data early on purpose; only data
// that ends before the image may count as cut short.
TEST(SystemPreview, RestartMarkersAreNoEarlyEnd) {
  Image stripes{Bytes(), 96, 80, 3};
  for (std::uint32_t i = 0; i < 96 * 80; ++i) {
    // Red climbs from 0 to 190 across each row, so the coded data is not just one flat colour.
    stripes.pixels.insert(stripes.pixels.end(), {std::uint8_t(i % 96 * 2), 90, 200});
  }
  for (const bool progressive : {false, true}) {
    SCOPED_TRACE(progressive ? "progressive" : "baseline");
    // One restart per MCU row puts several markers inside the image data.
    const Bytes jpeg = thumb_test::encode(stripes, {.progressive = progressive, .restart_rows = 1});
    const std::optional<Image> preview = made_preview(preview_of(jpeg, 40));
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->width, 40u);
  }
}

TEST(SystemPreview, CarriesTheColourProfileWhileItStillFits) {
  using namespace jpeg_fixtures;
  // Only the header's colour space matters to the thumbnailer; the rest is filler.
  const auto profile = [](const char* space, std::size_t size) {
    Bytes p(size, 0x5A);
    // Bytes 16 to 19 of an ICC header name the colour space.
    std::copy_n(space, 4, p.begin() + 16);
    return p;
  };
  const auto with_profile = [](const Bytes& jpeg, const Bytes& icc) {
    // An APP2 segment cannot hold 70000 bytes, so the profile is split into two chunks of 35000,
    // which the reader must join again in order.
    const Bytes first = icc_chunk(1, 2, Bytes(icc.begin(), icc.begin() + 70000 / 2));
    const Bytes second = icc_chunk(2, 2, Bytes(icc.begin() + 70000 / 2, icc.end()));
    return Bytes(jpeg.begin(), jpeg.begin() + 2) + first + second + Bytes(jpeg.begin() + 2, jpeg.end());
  };
  const Bytes rgb = thumb_test::encode(Image{Bytes(64 * 48 * 3, 100), 64, 48, 3});
  const Bytes grey = thumb_test::encode(Image{Bytes(64 * 48, 100), 64, 48, 1}, {.input = JCS_GRAYSCALE});
  Image paper{Bytes(), 64, 48, 4};
  for (int i = 0; i < 64 * 48; ++i) paper.pixels.insert(paper.pixels.end(), {255, 255, 255, 255});
  const Bytes cmyk = thumb_test::encode(paper, {.input = JCS_CMYK});
  struct Case {
    const char* name;
    Bytes jpeg;
    Bytes icc;
    bool carried;
  };
  // A profile is kept only if it matches the preview's own colour model. The CMYK file fails that
  // because its preview is RGB, and the last case because a grey preview has no RGB values to
  // describe.
  const Case cases[] = {
      {"RGB profile, colour file, over one chunk", rgb, profile("RGB ", 70000), true},
      {"grey profile, grey file", grey, profile("GRAY", 70000), true},
      {"CMYK profile: the preview is RGB", cmyk, profile("CMYK", 70000), false},
      {"RGB profile on a grey file", grey, profile("RGB ", 70000), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Expected<SystemPreview> result = preview_of(with_profile(c.jpeg, c.icc), 32);
    // This must pass before the std::get below, which throws when the result is a decline.
    ASSERT_TRUE(made_preview(result));
    const std::optional<Bytes> carried = collect_icc_profile(std::get<SystemPreviewJpeg>(*result).bytes);
    if (c.carried) {
      // Compares the whole profile, so a lost, repeated or reordered chunk fails as well as a
      // missing profile.
      EXPECT_EQ(carried, c.icc);
    } else {
      EXPECT_FALSE(carried);
    }
  }
}

TEST(SystemPreview, DeclinesFilesTheCoreMustTake) {
  using namespace jpeg_fixtures;
  // The frame marker 0xC9 is SOF9, sequential with arithmetic coding. The second file is marked
  // baseline but has two components, which is neither grey, RGB nor CMYK.
  const Bytes twelve_bit_like = kSoi + dqt() + sof(0xC9, 64, 48, {{1, 1, 1}}) + dht() + sos() + coded_tail();
  const Bytes two_components = kSoi + dqt() + sof(0xC0, 64, 48, {{1, 1, 1}, {2, 1, 1}}) + dht() + sos() + coded_tail();
  for (const Bytes& jpeg : {twelve_bit_like, two_components}) {
    const Expected<SystemPreview> result = preview_of(jpeg, 100);
    // A decline is a successful result holding SystemPreviewDeclined, so an error here is a
    // failure.
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_TRUE(std::holds_alternative<SystemPreviewDeclined>(*result));
  }
}

// Decided from the header before a byte of pixels exists: the files are a
// few bytes long and claim enormous sizes.
TEST(SystemPreview, RefusesWhatWouldPassTheMemoryCeiling) {
  using namespace jpeg_fixtures;
  // The scan names one component and covers coefficients 0 to 63. That completes a grey file, but
  // in a three-component frame it leaves the others to later scans, so the decoder has to keep all
  // coefficients.
  const Bytes one_component_scan = segment(0xDA, {1, 1, 0x00, 0, 63, 0});
  const auto file = [&](std::uint8_t marker, std::uint32_t w, std::uint32_t h, std::initializer_list<Sampling> c) {
    return kSoi + dqt() + sof(marker, w, h, c) + dht() + one_component_scan + coded_tail();
  };
  // At two bytes a coefficient, 12000 x 12000 with three full components needs 864,000,000 bytes.
  // The grey file has a single scan and no such store, but at 1/8 it is still 8192 x 8192 pixels.
  const std::vector<std::pair<const char*, Bytes>> too_large = {
      {"progressive 12000 x 12000 4:4:4", file(0xC2, 12000, 12000, {{1, 1, 1}, {2, 1, 1}, {3, 1, 1}})},
      {"one scan per component, 12000 x 12000", file(0xC0, 12000, 12000, {{1, 1, 1}, {2, 1, 1}, {3, 1, 1}})},
      {"65535 x 65535 even at 1/8", file(0xC0, 65535, 65535, {{1, 1, 1}})},
  };
  for (const auto& [name, jpeg] : too_large) {
    SCOPED_TRACE(name);
    // The refusal must not depend on the edge, since asking for a smaller preview does not shrink
    // the coefficients.
    for (std::uint32_t edge : {16u, 4096u}) {
      expect_error(preview_of(jpeg, edge), ErrorKind::too_large, "too large to preview");
    }
  }
  // Within the ceilings the decode is tried, and these bytes hold no image.
  expect_error(preview_of(file(0xC0, 16000, 16000, {{1, 1, 1}}), 4096), ErrorKind::corrupt,
               "the system could not preview it");
}

}  // namespace
}  // namespace kestrova
