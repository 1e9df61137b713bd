/*
 * Runs the preview over sample photographs and holds the result against the source picture,
 * decoded separately by the test's own libjpeg code where pixels matter. A photo, whole or
 * altered, goes through preview_of or system_preview, and made_preview or expect_error judges most
 * outcomes, so bad sizes, a non-baseline frame or a misshapen error are reported from there. The
 * altered inputs are files cut short, a file with a second picture behind it, and files with
 * random bytes overwritten.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine-core/jpeg/segments.h"
#include "engine-core/tests/sample_photos.h"
#include "engine-core/tests/thumb_preview_checks.h"
#include "engine-core/tests/thumb_test_codec.h"
#include "engine-core/thumb.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using namespace thumb_test;

// Averages each channel over the whole image. A grey image has only index 0, so std::min gives its
// one value to all three sums and the result can be compared like a colour one. The image must
// hold at least one pixel, because the sums are divided by the pixel count.
std::array<double, 3> mean_colour(const Image& image) {
  std::array<double, 3> sum{};
  const std::size_t pixels = std::size_t{image.width} * image.height;
  for (std::size_t i = 0; i < pixels; ++i)
    for (unsigned c = 0; c < 3; ++c) sum[c] += image.pixels[i * image.channels + std::min(c, image.channels - 1)];
  for (double& s : sum) s /= static_cast<double>(pixels);
  return sum;
}

class ThumbSamplePhotos : public test::SamplePhotoTest {};

TEST_F(ThumbSamplePhotos, LongerSideIsExactlyTheEdgeAsked) {
  struct Photo {
    const char* name;
    std::uint32_t width, height, channels;
  };
  for (const Photo& p : {Photo{"astronaut-q95-420.jpg", 512, 512, 3}, Photo{"motorcycle-q95-420.jpg", 741, 500, 3},
                         Photo{"camera-q95-grey.jpg", 512, 512, 1}, Photo{"astronaut-q95-progressive.jpg", 512, 512, 3},
                         Photo{"chelsea-q95-444.jpg", 451, 300, 3}, Photo{"coffee-q95-422.jpg", 600, 400, 3}}) {
    const Bytes jpeg = photo(p.name);
    for (std::uint32_t edge : {16u, 63u, 100u, 255u, 256u, 300u, 450u}) {
      SCOPED_TRACE(testing::Message() << p.name << " at " << edge);
      const std::optional<Image> preview = made_preview(preview_of(jpeg, edge));
      // made_preview has already recorded the failure, so the loop goes on to the remaining edges.
      if (!preview) continue;
      const std::uint32_t longer = std::max(p.width, p.height);
      const std::uint32_t shorter = std::min(p.width, p.height);
      // The shorter side is rounded to the nearest pixel, not cut off: 741 x 500 at edge 256 gives
      // 500 * 256 / 741 = 172.7, so 173.
      const auto expected_short = static_cast<std::uint32_t>(std::lround(double(shorter) * edge / longer));
      EXPECT_EQ(std::max(preview->width, preview->height), edge);
      EXPECT_EQ(std::min(preview->width, preview->height), expected_short);
      EXPECT_EQ(preview->width >= preview->height, p.width >= p.height);
      EXPECT_EQ(preview->channels, p.channels);
    }
  }
}

// What callers use when the file itself cannot be delivered as it is.
TEST_F(ThumbSamplePhotos, AnEdgeBeyondTheImageReencodesItAtItsOwnSize) {
  for (const char* name : {"motorcycle-q95-420.jpg", "astronaut-q95-progressive.jpg", "camera-q95-grey.jpg"}) {
    const Bytes jpeg = photo(name);
    const std::optional<Image> source = thumb_test::decode(jpeg);
    ASSERT_TRUE(source) << name;
    // The first edge equals the longer side and the second lies far beyond it; neither may shrink
    // or enlarge the picture.
    for (std::uint32_t edge : {std::max(source->width, source->height), 4096u}) {
      SCOPED_TRACE(testing::Message() << name << " at " << edge);
      const std::optional<Image> preview = made_preview(preview_of(jpeg, edge));
      ASSERT_TRUE(preview);
      // The sizes must match before the loop below, which pairs samples of both images by index.
      ASSERT_EQ(preview->width, source->width);
      ASSERT_EQ(preview->height, source->height);
      double difference = 0;
      for (std::size_t i = 0; i < preview->pixels.size(); ++i)
        difference += std::abs(preview->pixels[i] - source->pixels[i]);
      // The mean difference per sample, out of 255, leaves room for the loss of a second encode
      // but not for a shifted or swapped picture.
      EXPECT_LT(difference / static_cast<double>(preview->pixels.size()), 4.0) << "not the same picture";
    }
  }
}

TEST_F(ThumbSamplePhotos, PreviewKeepsTheColoursAndIsEncodedAtQuality78) {
  const Bytes jpeg = photo("coffee-q95-420.jpg");
  const std::optional<Image> source = thumb_test::decode(jpeg);
  ASSERT_TRUE(source);
  const Expected<SystemPreview> result = preview_of(jpeg, 150);
  const std::optional<Image> preview = made_preview(result);
  ASSERT_TRUE(preview);
  const auto want = mean_colour(*source);
  const auto got = mean_colour(*preview);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], 3.0) << "channel " << c;

  // libjpeg's tables for quality 78, taken from an encode of our own.
  const Bytes reference = thumb_test::encode(*preview, {.input = JCS_RGB, .quality = 78});
  // Joins the bytes of every DQT segment (marker 0xDB) in file order. These tables follow from the
  // quality setting and not from the picture, so equal bytes mean equal quality.
  const auto tables = [](const Bytes& file) {
    Bytes all;
    const OrErrorText<SegmentScan> scan = scan_segments(file);
    for (const JpegSegment& s : scan->segments) {
      if (s.marker == 0xDB) {
        const auto b = segment_bytes(file, s);
        all.insert(all.end(), b.begin(), b.end());
      }
    }
    return all;
  };
  const Bytes& made = std::get<SystemPreviewJpeg>(*result).bytes;
  // Without this check, two files with no tables found would compare as equal.
  EXPECT_FALSE(tables(made).empty());
  EXPECT_EQ(tables(made), tables(reference));
}

TEST_F(ThumbSamplePhotos, ATruncatedFileIsAnErrorNotAGreyPreview) {
  for (const char* name : {"astronaut-q95-420.jpg", "astronaut-q95-progressive.jpg", "camera-q95-grey.jpg"}) {
    const Bytes jpeg = photo(name);
    // The cuts fall early, in the middle and near the end; even a loss of the last 5% must be
    // reported.
    for (double keep : {0.3, 0.6, 0.95}) {
      const auto cut = static_cast<std::ptrdiff_t>(static_cast<double>(jpeg.size()) * keep);
      Bytes truncated(jpeg.begin(), jpeg.begin() + cut);
      Bytes closed = truncated;  // cut short, then given an end marker by some repair tool
      closed.insert(closed.end(), {0xFF, 0xD9});
      // Without an end marker libjpeg runs out of input; with one, the input ends properly and
      // only the coded data is short. Both must give the same error.
      for (const Bytes* damaged : {&truncated, &closed}) {
        SCOPED_TRACE(testing::Message() << name << " kept " << keep << (damaged == &closed ? " with end marker" : ""));
        // The photos are 512 pixels on the longer side, so this tries a reduced preview and a
        // full-size one.
        for (std::uint32_t edge : {64u, 512u}) {
          expect_error(preview_of(*damaged, edge), ErrorKind::corrupt, "the system could not preview it");
        }
      }
    }
  }
}

TEST_F(ThumbSamplePhotos, AFileCarryingASecondPictureIsDeclined) {
  const Bytes first = photo("chelsea-q95-420.jpg");
  Bytes both = first;
  const Bytes second = photo("coffee-q50-420.jpg");
  // The second file follows the first one's end marker, so a decoder that stops there would never
  // notice it.
  both.insert(both.end(), second.begin(), second.end());
  const Expected<SystemPreview> result = preview_of(both, 100);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_TRUE(std::holds_alternative<SystemPreviewDeclined>(*result));
  // The first photo alone does give a preview, which shows that the decline came from the added
  // bytes.
  ASSERT_TRUE(made_preview(preview_of(first, 100)));
}

// Damage anywhere must end in a preview, an error or a decline, never in a
// crash; the sanitizer build checks every access on the way.
TEST_F(ThumbSamplePhotos, DamagedBytesNeverCrash) {
  for (const char* name : {"chelsea-q95-420.jpg", "astronaut-q95-progressive.jpg"}) {
    const Bytes jpeg = photo(name);
    // The fixed seed repeats the same damage on every run.
    std::mt19937 random(7);
    for (int round = 0; round < 60; ++round) {
      Bytes damaged = jpeg;
      // Starting at 2 leaves the SOI marker whole, so the damage lands beyond the first check any
      // JPEG reader makes.
      std::uniform_int_distribution<std::size_t> where(2, damaged.size() - 1);
      // Overwrites one to eight bytes, by round: round 7 makes eight writes and round 8 starts
      // again at one. A position may be hit twice.
      for (int i = 0; i < 1 + round % 8; ++i) damaged[where(random)] = static_cast<std::uint8_t>(random());
      const std::optional<FrameInfo> frame = frame_info(damaged);
      // Damage that destroys the frame header leaves nothing to pass on. preview_of would count
      // that as a failure, so system_preview is called directly.
      if (!frame) continue;
      // The edge grows with the round, from 1 to 414.
      const Expected<SystemPreview> result = system_preview(damaged, *frame, 1 + round * 7);
      if (result && std::holds_alternative<SystemPreviewJpeg>(*result)) {
        // A damaged source may still give a preview, but that preview must itself decode without a
        // warning.
        EXPECT_TRUE(thumb_test::decode(std::get<SystemPreviewJpeg>(*result).bytes)) << name << " round " << round;
      }
    }
  }
}

}  // namespace
}  // namespace kestrova
