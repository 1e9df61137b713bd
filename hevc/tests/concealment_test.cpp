// Concealment of missing CTUs: the fill value from the row above and the
// column to the left (or mid-grey of the plane's bit depth), partial CTUs at
// the picture's edges, copies from a reference, and references that do not
// cover the block or are of another bit depth.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "hevc/filters/concealment.h"

namespace wqkhevc {
namespace {

// A 40x24 picture of 16x16 CTUs (3x2, the last column and row partial),
// stored with 8 samples of padding right of every row.
template <typename Sample>
struct TestPicture {
  static constexpr int kWidth = 40, kHeight = 24, kPad = 8;
  LoopFilterPicture params;
  std::vector<Sample> planes[3];
  PicturePlanes view;
  std::vector<CtuOwner> owners = std::vector<CtuOwner>(6, CtuOwner{0, 0, 1, 0, 0});

  TestPicture(int chromaFormat, int bitDepth, int value) {
    params.width = kWidth;
    params.height = kHeight;
    params.log2CtbSize = 4;
    params.ctbColumns = 3;
    params.ctbRows = 2;
    params.chromaFormat = chromaFormat;
    params.bitDepthLuma = params.bitDepthChroma = bitDepth;
    view.eightBit = sizeof(Sample) == 1;
    for (int p = 0; p < params.planes(); ++p) {
      const int w = p == 0 ? kWidth : kWidth >> params.chromaShiftX();
      const int h = p == 0 ? kHeight : kHeight >> params.chromaShiftY();
      planes[p].assign(static_cast<size_t>(w + kPad) * h, static_cast<Sample>(value));
      view.samples[p] = planes[p].data();
      view.stride[p] = w + kPad;
    }
  }
  Sample& at(int p, int x, int y) { return *view.at<Sample>(p, x, y); }
};

TEST(Concealment, LoneCtuBecomesMidGreyOfItsBitDepth) {
  const auto check = [](auto sample, int bitDepth) {
    using Sample = decltype(sample);
    TestPicture<Sample> pic(1, bitDepth, 7);
    for (auto& o : pic.owners) o.sliceId = -1;
    EXPECT_EQ(concealMissingCtus(pic.params, pic.view, pic.owners.data(), nullptr), 6);
    for (int p = 0; p < 3; ++p) EXPECT_EQ(pic.at(p, 0, 0), 1 << (bitDepth - 1)) << "plane " << p;
  };
  check(uint8_t{}, 8);
  check(uint16_t{}, 10);
  check(uint16_t{}, 12);
}

TEST(Concealment, FillTakesTheRoundedMeanOfWhatLiesAboveAndLeft) {
  struct Case {
    const char* what;
    int ctu;
    int expected;
  };
  // Row y 15: samples of 10. Column x 15: 20 above it (y 0..14), 31 below
  // it (y 16..23).
  const Case cases[] = {
      {"first row: left column only", 1, (15 * 20 + 10 + 8) / 16},
      {"first column: row above only", 3, 10},
      {"row above and column left", 4, (16 * 10 + 8 * 31 + 12) / 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestPicture<uint8_t> pic(0, 8, 0);
    for (int y = 0; y < 16; ++y) pic.at(0, 15, y) = 20;
    for (int x = 0; x < 40; ++x) pic.at(0, x, 15) = 10;
    for (int y = 16; y < 24; ++y) pic.at(0, 15, y) = 31;
    pic.at(0, 15, 15) = 10;
    pic.owners[c.ctu].sliceId = -1;
    concealMissingCtus(pic.params, pic.view, pic.owners.data(), nullptr);
    const int x0 = (c.ctu % 3) * 16, y0 = (c.ctu / 3) * 16;
    EXPECT_EQ(pic.at(0, x0 + 1, y0 + 1), c.expected);
    EXPECT_EQ(pic.at(0, x0 + 7, y0 + 6), c.expected);
  }
}

TEST(Concealment, EdgeCtusCoverOnlyTheVisiblePart) {
  // CTU 5 is 8x8 in luma, 4x4 in 4:2:0 chroma; the padding stays.
  TestPicture<uint16_t> pic(1, 10, 100);
  pic.owners[5].sliceId = -1;
  pic.at(0, 40, 20) = 999;  // padding
  concealMissingCtus(pic.params, pic.view, pic.owners.data(), nullptr);
  EXPECT_EQ(pic.at(0, 39, 23), 100);
  EXPECT_EQ(pic.at(0, 40, 20), 999);
  EXPECT_EQ(pic.at(0, 40, 16), 100);
  EXPECT_EQ(pic.at(1, 19, 11), 100);
}

TEST(Concealment, FailedReconstructionIsConcealedAtEverySampleSize) {
  // The syntax was decoded but the reconstruction failed: the samples are
  // not to be trusted, at 8 bits as at 10.
  TestPicture<uint8_t> eight(1, 8, 60);
  eight.owners[0].reconstructed = 0;
  eight.at(0, 3, 3) = 250;
  EXPECT_EQ(concealMissingCtus(eight.params, eight.view, eight.owners.data(), nullptr), 1);
  EXPECT_EQ(eight.at(0, 3, 3), 128);
  TestPicture<uint16_t> ten(1, 10, 60);
  ten.owners[0].reconstructed = 0;
  EXPECT_EQ(concealMissingCtus(ten.params, ten.view, ten.owners.data(), nullptr), 1);
  EXPECT_EQ(ten.at(0, 3, 3), 512);
}

TEST(Concealment, CopiesFromAReferenceThatCoversTheBlock) {
  TestPicture<uint8_t> pic(2, 8, 0);
  TestPicture<uint8_t> ref(2, 8, 0);
  for (int p = 0; p < 3; ++p) std::iota(ref.planes[p].begin(), ref.planes[p].end(), uint8_t{1});
  pic.owners[4].sliceId = -1;
  ConcealmentSource source{ref.view, ref.kWidth, ref.kHeight, 2};
  concealMissingCtus(pic.params, pic.view, pic.owners.data(), &source);
  for (int p = 0; p < 3; ++p) {
    const int x = p == 0 ? 20 : 10;
    EXPECT_EQ(pic.at(p, x, 17), ref.at(p, x, 17)) << "plane " << p;
  }
  EXPECT_EQ(pic.at(0, 15, 17), 0);

  // A reference smaller than the picture does not reach CTU 4: it is filled.
  TestPicture<uint8_t> again(2, 8, 0);
  again.owners[4].sliceId = -1;
  ConcealmentSource small{ref.view, 24, 16, 2};
  concealMissingCtus(again.params, again.view, again.owners.data(), &small);
  EXPECT_EQ(again.at(0, 20, 17), 0);  // mean of the zero neighbours
  EXPECT_EQ(again.at(1, 10, 17), 0);
}

TEST(Concealment, AReferenceOfAnotherBitDepthIsNotCopied) {
  // A 10-bit picture and a reference covering it whose samples, 900, would
  // be in range at 10 bits: only a reference of the picture's own bit
  // depths lends them; any other is left, and the CTU is filled.
  struct Case {
    const char* what;
    int chromaFormat;
    int lumaBits;
    int chromaBits;
    int expected;
  };
  const Case cases[] = {
      {"same bit depths", 1, 10, 10, 900},
      {"deeper luma", 1, 12, 10, 512},
      {"deeper chroma", 1, 10, 12, 512},
      {"shallower", 1, 9, 9, 512},
      {"monochrome, another chroma depth", 0, 10, 12, 900},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestPicture<uint16_t> pic(c.chromaFormat, 10, 0);
    TestPicture<uint16_t> ref(c.chromaFormat, 10, 900);
    for (auto& o : pic.owners) o.sliceId = -1;
    ConcealmentSource source{ref.view, ref.kWidth, ref.kHeight, c.chromaFormat, c.lumaBits, c.chromaBits};
    concealMissingCtus(pic.params, pic.view, pic.owners.data(), &source);
    for (int p = 0; p < pic.params.planes(); ++p) EXPECT_EQ(pic.at(p, 5, 5), c.expected) << "plane " << p;
  }
}

TEST(Concealment, MonochromeConcealsLumaOnly) {
  TestPicture<uint8_t> pic(0, 8, 9);
  pic.owners[0].sliceId = -1;
  EXPECT_EQ(concealMissingCtus(pic.params, pic.view, pic.owners.data(), nullptr), 1);
  EXPECT_EQ(pic.at(0, 0, 0), 128);
}

}  // namespace
}  // namespace wqkhevc
