// The thumbnailer with libjpeg made to run out of memory at every step of a
// preview in turn: each run must end in the preview error, with nothing
// leaked or freed twice (the sanitizer build checks that part).
#include <gtest/gtest.h>

#include <random>

#include "engine-core/tests/thumb_preview_checks.h"
#include "engine-core/tests/thumb_test_codec.h"
#include "jpeg_faults.h"

namespace kestrova {
namespace {

using namespace thumb_test;

// Noise compresses badly, so a preview of it at its own size outgrows its
// first output buffer and the sweep also fails that growth.
Bytes noisy_photo(std::uint32_t width, std::uint32_t height, bool progressive) {
  Image image{Bytes(std::size_t{width} * height * 3), width, height, 3};
  std::mt19937 random(7);
  for (std::uint8_t& sample : image.pixels) sample = static_cast<std::uint8_t>(random());
  EncodeSettings settings;
  settings.progressive = progressive;
  return encode(image, settings);
}

TEST(SystemPreviewUnderLibjpegFailures, EveryFailurePointEndsInThePreviewError) {
  struct Case {
    const char* name;
    Bytes jpeg;
    std::uint32_t max_edge;
    bool output_grows;
  };
  const Case cases[] = {
      {"re-encoded at its own size", noisy_photo(320, 240, false), 320, true},
      {"scaled and resampled, progressive", noisy_photo(640, 400, true), 300, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    jpeg_faults::fail_at(0);
    ASSERT_TRUE(made_preview(preview_of(c.jpeg, c.max_edge)));
    long failure_points = 0;
    bool grew = false;
    for (long n = 1;; ++n) {
      jpeg_faults::fail_at(n);
      const Expected<SystemPreview> result = preview_of(c.jpeg, c.max_edge);
      grew = grew || jpeg_faults::growths() > 0;
      if (!jpeg_faults::fired()) {
        jpeg_faults::fail_at(0);
        EXPECT_TRUE(made_preview(result));
        break;
      }
      ++failure_points;
      expect_error(result, ErrorKind::corrupt, "the system could not preview it");
      if (::testing::Test::HasFailure()) break;
    }
    jpeg_faults::fail_at(0);
    EXPECT_GT(failure_points, 10);
    EXPECT_EQ(grew, c.output_grows);
  }
}

}  // namespace
}  // namespace kestrova
