// The thumbnail made for an Exif segment: the picture in stored orientation,
// small, as the bare baseline 4:2:0 JPEG that Exif readers expect, checked
// with the test side's own libjpeg decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "engine-core/jpeg/frame.h"
#include "engine-core/jpeg/segments.h"
#include "engine-core/tests/sample_photos.h"
#include "engine-core/tests/thumb_preview_checks.h"
#include "engine-core/tests/thumb_test_codec.h"
#include "engine-core/thumb_exif.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using namespace thumb_test;

// The form Exif asks of a thumbnail: one baseline frame of YCbCr with chroma
// halved both ways, and no APPn segment (no JFIF, no profile).
void expect_exif_form(const Bytes& thumbnail, std::uint32_t width, std::uint32_t height) {
  const std::optional<FrameInfo> frame = frame_info(thumbnail);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->sof_marker, 0xC0);
  EXPECT_EQ(frame->width, width);
  EXPECT_EQ(frame->height, height);
  EXPECT_EQ(frame->components,
            (std::vector<FrameComponent>{{1, 2, 2}, {2, 1, 1}, {3, 1, 1}}));
  const OrErrorText<SegmentScan> scan = scan_segments(thumbnail);
  ASSERT_TRUE(scan);
  for (const JpegSegment& s : scan->segments) EXPECT_FALSE(is_metadata_marker(s.marker)) << int{s.marker};
}

double mean_difference(const Image& colour, const Image& reference) {
  double sum = 0;
  const std::size_t pixels = std::size_t{colour.width} * colour.height;
  for (std::size_t i = 0; i < pixels; ++i)
    for (unsigned c = 0; c < 3; ++c)
      sum += std::abs(double(colour.pixels[i * 3 + c]) -
                      double(reference.pixels[i * reference.channels + std::min(c, reference.channels - 1)]));
  return sum / double(pixels * 3);
}

TEST(ExifThumbnailSide, KeepsAUsualSizeClassElseTakes160) {
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> cases = {
      {0, 160}, {63, 160}, {64, 64}, {120, 120}, {160, 160}, {320, 320}, {321, 160}, {4000, 160}};
  for (const auto& [old_side, wanted] : cases) EXPECT_EQ(exif_thumbnail_side(old_side), wanted) << old_side;
}

TEST(ExifThumbnailImage, KeepsTheStoredOrientationAndTheSizeOfASmallPicture) {
  Image tall{Bytes(40 * 100 * 3), 40, 100, 3};
  for (std::size_t i = 0; i < tall.pixels.size(); ++i) tall.pixels[i] = static_cast<std::uint8_t>(i * 7 / 3);
  const Bytes jpeg = encode(tall);
  const std::optional<Bytes> small = make_exif_thumbnail(jpeg, *frame_info(jpeg), 160);
  ASSERT_TRUE(small);
  expect_exif_form(*small, 40, 100);

  const Bytes large = encode(Image{Bytes(1000 * 3000 * 3, 90), 1000, 3000, 3});
  const std::optional<Bytes> thumbnail = make_exif_thumbnail(large, *frame_info(large), 160);
  ASSERT_TRUE(thumbnail);
  expect_exif_form(*thumbnail, 53, 160);
}

class ExifThumbnailPhotos : public test::SamplePhotoTest {};

// Every coding the core's output can have, grey included (which becomes
// YCbCr); the pixels agree with the preview thumbnailer's at the same size.
TEST_F(ExifThumbnailPhotos, EveryCodingGivesTheExifFormAndThePicture) {
  struct Photo {
    const char* name;
    std::uint32_t width, height;
  };
  for (const Photo& p : {Photo{"motorcycle-q95-420.jpg", 160, 108}, Photo{"camera-q95-grey.jpg", 160, 160},
                         Photo{"astronaut-q95-progressive.jpg", 160, 160}, Photo{"chelsea-q95-444.jpg", 160, 106},
                         Photo{"coffee-q95-422.jpg", 160, 107}}) {
    SCOPED_TRACE(p.name);
    const Bytes jpeg = photo(p.name);
    const std::optional<Bytes> thumbnail = make_exif_thumbnail(jpeg, *frame_info(jpeg), 160);
    ASSERT_TRUE(thumbnail);
    expect_exif_form(*thumbnail, p.width, p.height);
    const std::optional<Image> decoded = decode(*thumbnail);
    ASSERT_TRUE(decoded) << "libjpeg decodes it without a warning";
    const std::optional<Image> preview = made_preview(preview_of(jpeg, 160));
    ASSERT_TRUE(preview);
    ASSERT_EQ(preview->width, decoded->width);
    // Two lossy codings of the same resampled pixels at this size; a wrong
    // colour conversion or layout differs by tens.
    EXPECT_LT(mean_difference(*decoded, *preview), 8.0);
  }
}

}  // namespace
}  // namespace kestrova
