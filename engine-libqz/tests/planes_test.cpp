// The planar route's own steps: planes to pixels and back, the core's
// layout, and trimming the padded column off an encoded frame.
#include <gtest/gtest.h>

#include <random>

#include "engine-core/jpeg/frame.h"
#include "engine-core/tests/jpeg_fixtures.h"
#include "engine-libqz/planes/core_layout.h"
#include "engine-libqz/planes/frame_trim.h"
#include "engine-libqz/planes/plane_pixels.h"
#include "engine-watermark/watermark.h"

namespace kestrova {
namespace {

// Rounds up, so that a partly filled block at the right or bottom edge still counts: 301 columns
// in blocks of 2 make 151. `b` must not be 0.
std::uint32_t ceil_div(std::uint32_t a, std::uint32_t b) { return (a + b - 1) / b; }

// Noisy planes: converting them to RGB and back changes most samples, so
// any block written back needlessly shows.
Planes noisy_planes(std::uint32_t w, std::uint32_t h, std::uint32_t cx, std::uint32_t cy, unsigned seed) {
  // A fixed seed gives the same planes on each run, so a failure can be repeated.
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  Planes p;
  p.width = w;
  p.height = h;
  p.chroma_x = cx;
  p.chroma_y = cy;
  p.y.resize(std::size_t{w} * h);
  for (auto& v : p.y) v = static_cast<std::uint8_t>(byte(random));
  // Chroma has one sample per block, edge blocks included: 301 × 203 at 2 × 2 gives 151 × 102
  // samples.
  const std::size_t chroma = std::size_t{ceil_div(w, cx)} * ceil_div(h, cy);
  p.cb.resize(chroma);
  p.cr.resize(chroma);
  for (auto& v : p.cb) v = static_cast<std::uint8_t>(byte(random));
  for (auto& v : p.cr) v = static_cast<std::uint8_t>(byte(random));
  return p;
}

TEST(PlanePixels, FullRangeBt601) {
  struct Case {
    std::uint8_t y, cb, cr;
    std::array<std::uint8_t, 3> rgb;
  };
  // Chroma of 128 is neutral, so the first three rows must give grey equal to luma. The green of
  // 123.78 has to come out as 124, which tells rounding from cutting off, and the last row goes
  // below 0 in red and blue.
  const Case cases[] = {
      {128, 128, 128, {128, 128, 128}},
      {0, 128, 128, {0, 0, 0}},
      {255, 128, 128, {255, 255, 255}},
      {76, 85, 255, {254, 0, 0}},    // red: 76 + 1.402 × 127 = 254.05
      {100, 200, 60, {5, 124, 228}},  // G = 100 - 24.78 + 48.56 = 123.78
      {10, 0, 0, {0, 145, 0}},         // clamped below; G = 10 + 44.05 + 91.41
  };
  for (const Case& c : cases) {
    Planes p;
    p.width = p.height = 1;
    p.y = {c.y};
    p.cb = {c.cb};
    p.cr = {c.cr};
    const PixelBuffer pixels = planes_to_pixels(p);
    ASSERT_EQ(pixels.channels, 3);
    EXPECT_EQ((std::array<std::uint8_t, 3>{pixels.data[0], pixels.data[1], pixels.data[2]}), c.rgb)
        << int(c.y) << " " << int(c.cb) << " " << int(c.cr);
  }
}

TEST(PlanePixels, BlocksTheMarkDoesNotTouchKeepTheirBytes) {
  struct Layout {
    std::uint32_t cx, cy;
  };
  for (const Layout l : {Layout{2, 2}, Layout{2, 1}, Layout{1, 1}, Layout{1, 2}, Layout{4, 1}}) {
    SCOPED_TRACE(std::to_string(l.cx) + "x" + std::to_string(l.cy));
    // Neither 301 nor 203 is a multiple of 2 or 4, so subsampled layouts have partly filled blocks
    // at an edge.
    const Planes before = noisy_planes(301, 203, l.cx, l.cy, l.cx * 10 + l.cy);

    // Writing back every block would change the noise: the test can tell.
    Planes rewritten = before;
    PixelBuffer nudged = planes_to_pixels(rewritten);
    // Flipping the lowest bit of red changes every pixel by one step, so no block can pass as
    // untouched and all of them are written back.
    for (std::size_t i = 0; i < nudged.data.size(); i += 3) nudged.data[i] ^= 1;
    pixels_to_planes(std::move(nudged), rewritten);
    EXPECT_NE(rewritten.cb, before.cb);

    Planes planes = before;
    PixelBuffer pixels = planes_to_pixels(planes);
    // Both pixel states are kept as copies, this one before the mark is drawn and the next after,
    // because the buffer itself is moved into pixels_to_planes.
    const PixelBuffer unmarked = pixels;
    MarkCache cache;
    CancelToken cancel;
    const WatermarkOptions options{TextMark{"Hi", WatermarkColor::white}, 30, 60, Spots{4, 4, 4}};
    ASSERT_TRUE(apply_watermark(cache, pixels, 1, std::nullopt, options, std::nullopt, cancel));
    const PixelBuffer marked = pixels;
    pixels_to_planes(std::move(pixels), planes);

    std::size_t touched = 0, untouched = 0;
    const std::uint32_t chroma_w = ceil_div(301, l.cx);
    for (std::uint32_t y0 = 0; y0 < 203; y0 += l.cy)
      for (std::uint32_t x0 = 0; x0 < 301; x0 += l.cx) {
        // A block counts as changed if any channel of any of its pixels differs. It counts as kept
        // only if all its luma samples and its one sample in each chroma plane are the same as
        // before.
        bool changed = false, kept = true;
        // The bounds cut the block off at the edge of the picture, where it may be narrower or
        // lower than the sampling.
        for (std::uint32_t y = y0; y < std::min(203u, y0 + l.cy); ++y)
          for (std::uint32_t x = x0; x < std::min(301u, x0 + l.cx); ++x) {
            const std::size_t i = std::size_t{y} * 301 + x;
            for (int k = 0; k < 3; ++k) changed |= marked.data[i * 3 + k] != unmarked.data[i * 3 + k];
            kept &= planes.y[i] == before.y[i];
          }
        // Position of the block's chroma sample. At 2 × 2 the last block starts at 300,202 and
        // gives 101 × 151 + 150 = 15401, the last of 15402 samples.
        const std::size_t c = std::size_t{y0 / l.cy} * chroma_w + x0 / l.cx;
        kept &= planes.cb[c] == before.cb[c] && planes.cr[c] == before.cr[c];
        // Nothing is asked of blocks the mark reached, since their samples may change. The others
        // must match byte for byte.
        if (changed) {
          ++touched;
        } else {
          ++untouched;
          ASSERT_TRUE(kept) << "block at " << x0 << "," << y0;
        }
      }
    // Both counts keep the loop from passing for nothing: the mark must really have been drawn,
    // and most of the picture must have been left to compare.
    EXPECT_GT(touched, 100u);
    EXPECT_GT(untouched, touched);
  }
}

// The route converts only the chroma blocks the mark reaches: every
// sampling, orientation and spot must give the planes the whole image's
// conversion gives, on stored and turned images alike.
TEST(PlanePixels, MarkingOnlyTheReachedBlocksEqualsMarkingTheWholeImage) {
  struct Layout {
    std::uint32_t cx, cy;
    bool grey;
  };
  const Layout layouts[] = {{2, 2, false}, {2, 1, false}, {1, 1, false}, {1, 2, false}, {4, 1, false}, {1, 1, true}};
  // The marks differ in size, opacity, text and spot, so the reached area varies in both extent
  // and position.
  const WatermarkOptions marks[] = {
      {TextMark{"Hi", WatermarkColor::white}, 30, 60, Spots{8, 8, 8}},
      {TextMark{"Wide mark", WatermarkColor::black}, 50, 100, Spots{0, 0, 0}},
      {TextMark{"x", WatermarkColor::white}, 5, 40, Spots{4, 4, 4}},
  };
  for (const Layout l : layouts)
    for (std::uint32_t orientation : {1u, 3u, 6u, 7u})
      for (const WatermarkOptions& options : marks) {
        SCOPED_TRACE(std::to_string(l.cx) + "x" + std::to_string(l.cy) + (l.grey ? " grey" : "") + " orientation " +
                     std::to_string(orientation) + " size " + std::to_string(options.size));
        // Grey has no subsampling, so its block is one pixel. The chroma planes that noisy_planes
        // fills in are emptied again below.
        Planes whole = noisy_planes(301, 203, l.grey ? 1 : l.cx, l.grey ? 1 : l.cy, l.cx * 7 + l.cy + orientation);
        if (l.grey) {
          whole.grey = true;
          whole.cb.clear();
          whole.cr.clear();
        }
        // The copy has to be taken before the whole image is marked, so that both ways start from
        // the same samples.
        Planes windowed = whole;
        MarkCache cache;
        CancelToken cancel;
        PixelBuffer pixels = planes_to_pixels(whole);
        const auto placed = apply_watermark(cache, pixels, orientation, std::nullopt, options, std::nullopt, cancel);
        ASSERT_TRUE(placed);
        pixels_to_planes(std::move(pixels), whole);

        // This works out the mark and its place from the dimensions alone; it is given no pixels.
        // The channel count must match the window that is drawn on later, 1 for grey and 3
        // otherwise.
        const auto prepared = prepare_watermark(cache, windowed.width, windowed.height, l.grey ? 1 : 3, orientation,
                                                std::nullopt, options, std::nullopt, cancel);
        ASSERT_TRUE(prepared);
        // The rectangle is in stored coordinates and follows the chroma blocks, because one chroma
        // sample is shared by all pixels of its block and has to be computed from all of them.
        const StoredRect reach = chroma_block_rect(windowed, prepared->reach);
        ASSERT_FALSE(reach.empty());
        // If the window were as large as the picture, the comparison would say nothing about
        // converting a part.
        EXPECT_LT(std::uint64_t{reach.width()} * reach.height(), std::uint64_t{301} * 203);
        PixelBuffer window = planes_to_pixels(windowed, reach);
        // The window starts at reach.left, reach.top in the picture. Passing that origin puts the
        // mark at the same picture position as in the full image.
        draw_prepared_mark(*prepared, window, reach.left, reach.top);
        pixels_to_planes(window, reach, windowed);

        EXPECT_EQ(prepared->placement.x, placed->x);
        EXPECT_EQ(prepared->placement.y, placed->y);
        EXPECT_EQ(prepared->placement.width, placed->width);
        EXPECT_EQ(prepared->placement.height, placed->height);
        // Compares the complete planes, so a stray write outside the window fails just as a wrong
        // sample inside it does.
        ASSERT_TRUE(windowed == whole);
      }
}

TEST(PlanePixels, GreyTravelsAsOneChannel) {
  Planes planes;
  planes.width = 3;
  planes.height = 2;
  planes.grey = true;
  planes.y = {1, 2, 3, 4, 5, 6};
  PixelBuffer pixels = planes_to_pixels(planes);
  EXPECT_EQ(pixels.channels, 1);
  EXPECT_EQ(pixels.data, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));
  // Index 4 is the middle pixel of the second row. Its new value must arrive unchanged and alone,
  // as no colour conversion takes place for grey.
  pixels.data[4] = 250;
  pixels_to_planes(std::move(pixels), planes);
  EXPECT_EQ(planes.y, (std::vector<std::uint8_t>{1, 2, 3, 4, 250, 6}));
}

// Luma counts up from 0 and chroma from 100, so an expected value names the sample it came from.
// Luma wraps after 255.
Planes counting_planes(std::uint32_t w, std::uint32_t h, std::uint32_t cx, std::uint32_t cy, bool grey = false) {
  Planes p;
  p.width = w;
  p.height = h;
  p.chroma_x = cx;
  p.chroma_y = cy;
  p.grey = grey;
  p.y.resize(std::size_t{w} * h);
  for (std::size_t i = 0; i < p.y.size(); ++i) p.y[i] = static_cast<std::uint8_t>(i);
  if (!grey) {
    p.cb.resize(std::size_t{ceil_div(w, cx)} * ceil_div(h, cy));
    for (std::size_t i = 0; i < p.cb.size(); ++i) p.cb[i] = static_cast<std::uint8_t>(100 + i);
    p.cr = p.cb;
  }
  return p;
}

TEST(CoreLayout, AnOddWidthGetsItsLastColumnRepeated) {
  // Five columns become six, and each row repeats its own last sample: 4 in the first row and 9 in
  // the second. Chroma needs nothing, as both 5 and 6 columns take three samples.
  Planes p420 = counting_planes(5, 2, 2, 2);
  ASSERT_TRUE(pad_even_width(p420));
  EXPECT_EQ(p420.width, 6u);
  EXPECT_EQ(p420.y, (std::vector<std::uint8_t>{0, 1, 2, 3, 4, 4, 5, 6, 7, 8, 9, 9}));
  EXPECT_EQ(p420.cb, (std::vector<std::uint8_t>{100, 101, 102}));  // still three chroma columns

  // Without horizontal subsampling the chroma planes are as wide as luma and have to grow with it,
  // here by 102 and 105.
  Planes p444 = counting_planes(3, 2, 1, 1);
  ASSERT_TRUE(pad_even_width(p444));
  EXPECT_EQ(p444.cr, (std::vector<std::uint8_t>{100, 101, 102, 102, 103, 104, 105, 105}));

  Planes even = counting_planes(4, 2, 2, 2);
  // The result tells the caller whether a column was added, and so whether one has to be trimmed
  // off later.
  EXPECT_FALSE(pad_even_width(even));
  EXPECT_EQ(even.y.size(), 8u);
}

TEST(CoreLayout, SamplingsBecomeTheCoresChromaCodes) {
  // Grey is handed over as 2 × 2 subsampled colour with neutral chroma, so it shares code 1 with
  // 4:2:0. A 6 × 3 picture needs 3 × 2 samples of 128.
  const CoreLayout grey = to_core_layout(counting_planes(6, 3, 1, 1, true));
  EXPECT_EQ(grey.chroma, 1);
  EXPECT_EQ(grey.cb, std::vector<std::uint8_t>(3 * 2, 128));

  EXPECT_EQ(to_core_layout(counting_planes(6, 4, 2, 2)).chroma, 1);
  EXPECT_EQ(to_core_layout(counting_planes(6, 4, 2, 1)).chroma, 2);
  EXPECT_EQ(to_core_layout(counting_planes(6, 4, 1, 1)).chroma, 3);

  // 4:4:0 is expanded: each pixel takes the sample above or at it.
  const CoreLayout tall = to_core_layout(counting_planes(2, 3, 1, 2));
  // Two chroma rows have to serve three pixel rows: rows 0 and 1 take the first, row 2 the second.
  EXPECT_EQ(tall.chroma, 3);
  EXPECT_EQ(tall.cb, (std::vector<std::uint8_t>{100, 101, 100, 101, 102, 103}));
  // Here one sample covers four columns, but the layout has no code for that. It is halved to one
  // sample for two columns or spread further; the six values expected below show one for each
  // pixel.
  const CoreLayout wide = to_core_layout(counting_planes(6, 1, 4, 1));
  EXPECT_EQ(wide.cb, (std::vector<std::uint8_t>{100, 100, 100, 100, 101, 101}));
}

TEST(CoreLayout, PlanesAreLengthenedToTheBlocksTheCoreReads) {
  CoreLayout l = to_core_layout(counting_planes(10, 3, 2, 2));
  ASSERT_FALSE(prepare_for_core(l));
  // Luma: the last row, 20..29, is repeated to 2 × 10 + 16 bytes.
  ASSERT_EQ(l.y.size(), 36u);
  // The plane had 30 bytes, so the added ones start at index 30 and begin the last row again from
  // its first sample.
  EXPECT_EQ(std::vector<std::uint8_t>(l.y.begin() + 30, l.y.end()), (std::vector<std::uint8_t>{20, 21, 22, 23, 24, 25}));
  // Chroma 5 × 2: the last row starts at 5 and the core reads 8 from there.
  ASSERT_EQ(l.cb.size(), 13u);
  EXPECT_EQ(std::vector<std::uint8_t>(l.cb.begin() + 10, l.cb.end()), (std::vector<std::uint8_t>{105, 106, 107}));

  CoreLayout cut = to_core_layout(counting_planes(10, 3, 2, 2));
  // With 5 bytes the second row of five is missing altogether, so there is nothing to repeat and
  // the lengths are refused.
  cut.cr.resize(5);  // ends where its last row would start
  EXPECT_EQ(prepare_for_core(cut)->message, "planes: lengths");
  CoreLayout odd = to_core_layout(counting_planes(10, 3, 2, 2));
  odd.width = 9;
  const auto width = prepare_for_core(odd);
  ASSERT_TRUE(width);
  EXPECT_EQ(width->message, "planes: width");
  EXPECT_EQ(width->kind, ErrorKind::encode_failed);
  // File scope puts the failure on this one picture and not on the engine as a whole.
  EXPECT_EQ(width->scope, ErrorScope::file);
}

using jpeg_fixtures::Bytes;
Bytes frame_of(std::uint32_t width, std::uint8_t luma_h = 2, std::uint8_t chroma_h = 1) {
  using namespace jpeg_fixtures;
  // A progressive frame 16 rows high. The sampling factors are parameters because they set how
  // many pixels a block column covers: with luma 2 and chroma 1 it is 16, with 1 and 1 it is 8.
  return kSoi + dqt() + sof(0xC2, width, 16, {{1, luma_h, 2}, {2, chroma_h, 1}, {3, chroma_h, 1}}) + dht() + sos() +
         coded_tail();
}

TEST(FrameTrim, PatchesTheFrameWidthOrSaysWhyNot) {
  Bytes jpeg = frame_of(702);
  // Widths 702 and 701 both need 44 columns of 16 pixels, so the coded data fits either one. The
  // width is patched in place and the length of the file stays the same.
  ASSERT_EQ(trim_frame_width(jpeg, 702, 701), std::nullopt);
  EXPECT_EQ(frame_info(jpeg)->width, 701u);
  EXPECT_EQ(jpeg.size(), frame_of(702).size());

  struct Case {
    Bytes jpeg;
    std::uint32_t padded, true_width;
    const char* reason;
  };
  // The block column case has columns of 8 pixels: 17 needs three of them and 16 only two, so the
  // coded data would no longer match the frame. Sampling factors of 0 leave no column width to
  // work with, and the last input has no frame header.
  const Case cases[] = {
      {frame_of(702), 700, 699, "trim: not the width encoded"},
      {frame_of(702), 702, 702, "trim: not the width encoded"},
      {frame_of(702), 702, 0, "trim: not the width encoded"},
      {frame_of(17, 1), 17, 16, "trim: would drop a whole block column"},
      {frame_of(18, 0, 0), 18, 17, "trim: no sampling"},
      {Bytes{0xFF, 0xD8, 0xFF, 0xD9}, 2, 1, "trim: no frame"},
  };
  // Each case is taken by value because the function works on the bytes it is given. A refusal
  // must leave them exactly as they were.
  for (Case c : cases) {
    const Bytes original = c.jpeg;
    EXPECT_EQ(trim_frame_width(c.jpeg, c.padded, c.true_width), c.reason) << c.reason;
    EXPECT_EQ(c.jpeg, original);
  }
}

}  // namespace
}  // namespace kestrova
