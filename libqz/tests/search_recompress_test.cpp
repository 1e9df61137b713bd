// The search end to end on JPEG files, with libjpeg reading the coefficients
// and writing them again: real photos from tools/fetch-sample-photos, and
// files crafted the way no encoder would write them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "libqz/tests/jpeg_test_codec.h"
#include "libqz/tests/search_dct_image.h"
#include "libqz/tests/search_jpeg_harness.h"

namespace qz::search_test {
namespace {

// Sends whole JPEG files through recompress() and judges the output by decoding both sides. Sample
// photos have to shrink while their luma stays similar, keep their exact pixels at the top
// setting, or be declined with a given error. Crafted files start as an encoded synthetic picture
// whose coefficients and tables are replaced before the search sees them. The frame marker is
// compared as well, so that a change of JPEG type shows up even if the file still decodes.
std::vector<unsigned char> luma_of(const test::Decoded& d) {
  std::vector<unsigned char> luma(static_cast<std::size_t>(d.width) * d.height);
  for (std::size_t i = 0; i < luma.size(); ++i) luma[i] = d.pixels[i * static_cast<std::size_t>(d.components)];
  return luma;
}

// The start-of-frame marker of a file (0xC0 baseline, 0xC1 extended, 0xC2
// progressive), 0 when there is none.
int frame_marker(const std::vector<unsigned char>& jpeg) {
  for (const test::Segment& s : test::segments_of(jpeg))
    if (s.marker >= 0xC0 && s.marker <= 0xC2) return s.marker;
  return 0;
}

// Uses EXPECT throughout, so one mismatch does not hide the others and the calling test goes on.
void expect_same_frame(const test::Decoded& in, const test::Decoded& out) {
  EXPECT_EQ(out.width, in.width);
  EXPECT_EQ(out.height, in.height);
  EXPECT_EQ(out.components, in.components);
  EXPECT_EQ(out.h_samp, in.h_samp);
  EXPECT_EQ(out.v_samp, in.v_samp);
}

// Both photo tests walk this list, so a photo added here has to meet the size and similarity
// limits as well as the unchanged-pixels check.
const char* const kQuality95Photos[] = {
    "astronaut-q95-420.jpg",  "coffee-q95-420.jpg",  "chelsea-q95-420.jpg",
    "motorcycle-q95-420.jpg", "coffee-q95-422.jpg",  "chelsea-q95-444.jpg",
    "astronaut-q95-progressive.jpg", "camera-q95-grey.jpg",
};

TEST(SearchRecompress, PhotosAtQuality95GetClearlySmallerAndLookTheSame) {
  const std::string folder = sample_photos();
  ASSERT_FALSE(folder.empty());
  for (const char* name : kQuality95Photos) {
    SCOPED_TRACE(name);
    const std::vector<unsigned char> input = read_file(folder + "/" + name);
    ASSERT_FALSE(input.empty()) << "missing photo";
    const Recompressed r = recompress(input);
    ASSERT_FALSE(r.libjpegFailed);
    ASSERT_EQ(r.rc, 0) << "error " << r.error;
    EXPECT_EQ(r.copySource, 0);
    ASSERT_FALSE(r.jpeg.empty());

    const test::Decoded in = test::decode(input);
    const test::Decoded out = test::decode(r.jpeg);
    ASSERT_TRUE(in.ok);
    ASSERT_TRUE(out.ok);
    expect_same_frame(in, out);
    EXPECT_EQ(frame_marker(r.jpeg), frame_marker(input));
    // 255 is the largest step an 8-bit table can hold; a larger one would force a 16-bit table.
    for (int t = 0; t < r.numTables; ++t)
      for (int k = 0; k < 64; ++k) EXPECT_LE(r.newTables[t][k], 255);

    // The share of bytes removed: 100000 bytes cut to 80000 give 0.2, which passes the limit of
    // 0.15.
    const double saving = 1.0 - static_cast<double>(r.jpeg.size()) / static_cast<double>(input.size());
    const double similarity = ssim(luma_of(in), luma_of(out), in.width, in.height);
    std::printf("[ photo    ] %-30s %7zu -> %7zu bytes, saving %5.1f %%, luma SSIM %.4f, max MQF %.1f\n", name,
                input.size(), r.jpeg.size(), saving * 100, similarity, r.maxMqf);
    EXPECT_GT(saving, 0.15);
    EXPECT_GE(similarity, 0.95);
  }
}

TEST(SearchRecompress, AtMqf100ThePhotosDecodeUnchanged) {
  const std::string folder = sample_photos();
  ASSERT_FALSE(folder.empty());
  Tuning tuning;
  tuning.sweepMqf = 100;
  for (const char* name : kQuality95Photos) {
    SCOPED_TRACE(name);
    const std::vector<unsigned char> input = read_file(folder + "/" + name);
    const Recompressed r = recompress(input, tuning);
    ASSERT_EQ(r.rc, 0) << "error " << r.error;
    EXPECT_EQ(r.maxMqf, 100);
    const test::Decoded in = test::decode(input);
    const test::Decoded out = test::decode(r.jpeg);
    ASSERT_TRUE(out.ok);
    expect_same_frame(in, out);
    // Wrapped in EXPECT_TRUE so that a mismatch does not print two whole pixel arrays.
    EXPECT_TRUE(in.pixels == out.pixels);
  }
}

// Here the search is expected to decline: rc stays nonzero and copySource is set, so
// run_pipeline() skips the writing step and jpeg is empty.
TEST(SearchRecompress, AQuality50PhotoIsHighlyCompressed) {
  const std::string folder = sample_photos();
  ASSERT_FALSE(folder.empty());
  const Recompressed r = recompress(read_file(folder + "/coffee-q50-420.jpg"));
  EXPECT_EQ(r.rc, -1);
  EXPECT_EQ(r.error, 32807);
  EXPECT_EQ(r.copySource, 1);
  EXPECT_EQ(r.skip, 0);
  EXPECT_TRUE(r.jpeg.empty());
}

// A textured picture written by libjpeg, then its coefficients and tables
// replaced.
std::vector<unsigned char> crafted(const std::function<void(DctImage&)>& change) {
  Synthetic recipe;
  // With 2x2 luma sampling an MCU covers 16 x 16 pixels, and neither 120 nor 88 is a multiple of
  // 16, so the crafted files have incomplete MCUs on the right and at the bottom.
  recipe.width = 120;
  recipe.height = 88;
  recipe.sample = textured;
  const std::vector<unsigned char> base = encode(recipe);
  DctImage image = read_dct_image(base);
  // May edit values but must not resize the arrays, because rewrite_jpeg() needs the geometry of
  // base.
  change(image);
  return rewrite_jpeg(base, image);
}

TEST(SearchRecompress, CraftedFilesAreRequantisedSafely) {
  struct Case {
    std::string name;
    std::function<void(DctImage&)> change;
    int frame;
  };
  const std::vector<Case> cases = {
      {"zero steps in both tables",
       [](DctImage& i) {
         // Hits k = 0, 3, ... 63, so both the DC step and the last step become zero.
         for (int k = 0; k < 64; k += 3) i.tables[0][k] = i.tables[1][k] = 0;
       },
       0xC0},
      {"coarsest baseline steps and extreme coefficients",
       [](DctImage& i) {
         for (int t = 0; t < 2; ++t) std::fill(std::begin(i.tables[t]), std::end(i.tables[t]), 255);
         // The DC value flips from block to block: n = 0 gives -1023 and n = 64 gives 1023. Within
         // a block odd positions get 1023 and even ones -1023.
         for (int c = 0; c < 3; ++c)
           for (std::size_t n = 0; n < i.coefs[c].size(); ++n)
             i.coefs[c][n] = static_cast<std::int16_t>(n % 64 == 0 ? (n % 128 ? 1023 : -1023) : (n % 2 ? 1023 : -1023));
       },
       0xC0},
      {"a 16-bit table keeps its file extended",
       [](DctImage& i) {
         // 300 does not fit in 8 bits, so libjpeg writes a 16-bit table and marks the frame as
         // extended.
         i.tables[0][63] = 300;
         i.tables[1][0] = 0;
       },
       0xC1},
  };
  Tuning tuning;
  tuning.checkHc = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<unsigned char> input = crafted(c.change);
    ASSERT_FALSE(input.empty());
    // Checks the crafting itself, so that a later mismatch can be put down to the search.
    ASSERT_EQ(frame_marker(input), c.frame);
    const Recompressed r = recompress(input, tuning);
    ASSERT_FALSE(r.libjpegFailed);
    ASSERT_EQ(r.rc, 0) << "error " << r.error;
    EXPECT_EQ(frame_marker(r.jpeg), c.frame);
    const test::Decoded out = test::decode(r.jpeg);
    EXPECT_TRUE(out.ok);
    // A zero step in the source must not reach the new tables, as a decoder would multiply its
    // coefficients away.
    for (int t = 0; t < r.numTables; ++t)
      for (int k = 0; k < 64; ++k) EXPECT_GE(r.newTables[t][k], 1);
  }
}

TEST(SearchRecompress, BaselineSourcesStayBaselineWhateverTheSearchPicks) {
  // A very low start and floor drive the steps far past 255.
  Synthetic recipe;
  recipe.width = 96;
  recipe.height = 96;
  recipe.quality = 90;
  recipe.sample = textured;
  Tuning tuning;
  tuning.sweepMqf = 1;
  tuning.checkHc = 0;
  // The encoded bytes are a temporary that lives until the full expression ends, so the pointer
  // borrowed by recompress() holds.
  const Recompressed r = recompress(encode(recipe), tuning);
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(frame_marker(r.jpeg), 0xC0);
  // Looks at the luma table, the first 64 entries. Asking for exactly 255 shows that the steps did
  // reach the limit, which an upper bound alone would not.
  EXPECT_EQ(*std::max_element(&r.newTables[0][0], &r.newTables[0][0] + 64), 255);
  EXPECT_TRUE(test::decode(r.jpeg).ok);
}

}  // namespace
}  // namespace qz::search_test
