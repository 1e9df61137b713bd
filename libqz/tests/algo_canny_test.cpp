// The edge detector against the one it replaces: for every plane, the edges
// cannyInPlace leaves are exactly cv::Canny's (aperture 3, L2 gradient) on
// the same samples. Real photos give the long chains of weak edges that
// hysteresis follows; synthetic planes give the borders, the thin and tiny
// shapes and the odd thresholds.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <string>
#include <vector>

#include "libqz/algo/canny.h"
#include "libqz/algo/edge.h"
#include "libqz/tests/jpeg_test_codec.h"
#include "libqz/tests/search_jpeg_harness.h"

namespace Algo {
namespace {

using Samples = std::vector<std::uint8_t>;

// Reference result: the 3 is the Sobel aperture and the true selects the L2 gradient. Both must
// match what cannyInPlace implements, or the comparison means nothing.
Samples openCvEdges(const Samples& plane, int width, int height, double low, double high) {
  // The Mat wraps the samples without copying them. The constructor wants a mutable pointer, hence
  // the cast, but Canny only reads its source.
  const cv::Mat source(height, width, CV_8UC1, const_cast<std::uint8_t*>(plane.data()), static_cast<std::size_t>(width));
  cv::Mat edges;
  cv::Canny(source, edges, low, high, 3, true);
  // Canny allocates the map itself, so its rows lie without gaps and plane.size() bytes cover it.
  return Samples(edges.data, edges.data + plane.size());
}

// The first position where the two edge maps differ, for the failure text.
std::string firstDifference(const Samples& ours, const Samples& theirs, int width) {
  // Expects maps of equal length. Index 300 in a plane 257 wide is reported as x 43, y 1.
  for (std::size_t i = 0; i < ours.size(); ++i)
    if (ours[i] != theirs[i])
      return "first difference at x " + std::to_string(i % static_cast<std::size_t>(width)) + ", y " +
             std::to_string(i / static_cast<std::size_t>(width));
  return "none";
}

void expectSameEdges(const Samples& plane, int width, int height, double low, double high, const std::string& what) {
  const Samples expected = openCvEdges(plane, width, height, low, high);
  // cannyInPlace replaces the samples by the edges, so it works on a copy and the caller can use
  // the plane again.
  Samples ours = plane;
  cannyInPlace(ours.data(), width, height, low, high);
  // Comparing inside EXPECT_TRUE keeps gtest from printing whole planes; the message names one
  // position instead.
  EXPECT_TRUE(ours == expected) << what << " " << width << "x" << height << " thresholds " << low << ", " << high
                                << ": " << firstDifference(ours, expected, width);
}

TEST(AlgoCanny, GivesOpenCvsEdgesOnTheBlurredLumaOfEveryPhoto) {
  const std::string folder = qz::search_test::sample_photos();
  // Without a photo folder the test passes and compares nothing.
  if (folder.empty()) return;
  int compared = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    // The match is exact, so a file ending in .JPG is passed over.
    if (entry.path().extension() != ".jpg") continue;
    const qz::test::Decoded photo = qz::test::decode(qz::search_test::read_file(entry.path().string()));
    ASSERT_TRUE(photo.ok) << entry.path();
    Samples luma(static_cast<std::size_t>(photo.width) * photo.height);
    // Takes the first component of each interleaved pixel: with three components, bytes 0, 3, 6
    // and so on.
    for (std::size_t i = 0; i < luma.size(); ++i) luma[i] = photo.pixels[i * static_cast<std::size_t>(photo.components)];
    // The map the search uses: the luma blurred, then the edges found.
    Samples blurred(luma.size());
    const cv::Mat source(photo.height, photo.width, CV_8UC1, luma.data(), static_cast<std::size_t>(photo.width));
    // Size and type already fit the result, so blur writes straight into `blurred` instead of
    // allocating a new image.
    cv::Mat target(photo.height, photo.width, CV_8UC1, blurred.data(), static_cast<std::size_t>(photo.width));
    cv::blur(source, target, cv::Size(3, 3), cv::Point(-1, -1), cv::BORDER_REFLECT_101);
    expectSameEdges(blurred, photo.width, photo.height, low_edge_thresh, high_edge_thresh,
                    entry.path().filename().string());
    // Unblurred, the photos' grain makes many more weak edges to follow.
    expectSameEdges(luma, photo.width, photo.height, low_edge_thresh, high_edge_thresh,
                    entry.path().filename().string() + " unblurred");
    ++compared;
  }
  // A folder that exists but holds no .jpg file is a failure, not a silent pass.
  EXPECT_GT(compared, 0);
}

TEST(AlgoCanny, GivesOpenCvsEdgesOnSyntheticPlanes) {
  struct Case {
    const char* what;
    int width;
    int height;
    double low;
    double high;
  };
  // cv::Canny exchanges thresholds given in reverse order, so 30, 12 has to behave like 12, 30. A
  // 3x3 Sobel derivative of 8-bit samples reaches at most 4 * 255 = 1020, so thresholds from 40000
  // up leave no edge.
  const Case cases[] = {
      {"one sample", 1, 1, 12, 30},        {"one row", 37, 1, 12, 30},         {"one column", 1, 41, 12, 30},
      {"two by two", 2, 2, 12, 30},        {"three by three", 3, 3, 12, 30},   {"thin strip", 5, 300, 12, 30},
      {"odd plane", 257, 129, 12, 30},     {"swapped thresholds", 64, 48, 30, 12},
      {"zero thresholds", 64, 48, 0, 0},   {"fractional thresholds", 64, 48, 12.5, 30.7},
      {"beyond any gradient", 64, 48, 40000, 50000},
  };
  struct Pattern {
    const char* what;
    int (*sample)(int x, int y, std::mt19937& random);
  };
  // The lambdas capture nothing, since they have to convert to plain function pointers; the
  // generator is passed in for that reason. The disc, of radius about 17 around (30, 20), misses
  // the smallest planes, which then test a flat picture.
  const Pattern patterns[] = {
      {"noise", [](int, int, std::mt19937& random) { return static_cast<int>(random() % 256); }},
      {"soft noise", [](int x, int y, std::mt19937& random) { return 100 + (x + y) % 7 + static_cast<int>(random() % 9); }},
      {"checkerboard", [](int x, int y, std::mt19937&) { return ((x / 3 + y / 3) % 2) * 200 + 20; }},
      {"diagonal ramp", [](int x, int y, std::mt19937&) { return (x * 3 + y * 5) % 256; }},
      {"disc", [](int x, int y, std::mt19937&) { return (x - 30) * (x - 30) + (y - 20) * (y - 20) < 300 ? 180 : 60; }},
      {"single dots", [](int x, int y, std::mt19937&) { return x % 9 == 4 && y % 7 == 3 ? 255 : 0; }},
  };
  for (const Case& c : cases)
    for (const Pattern& p : patterns) {
      // The seed follows from the size, 132 for the 1x1 plane, so a failing case can be repeated
      // exactly and does not depend on the cases before it.
      std::mt19937 random(static_cast<unsigned>(c.width * 131 + c.height));
      Samples plane(static_cast<std::size_t>(c.width) * c.height);
      for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
          plane[static_cast<std::size_t>(y) * c.width + x] = static_cast<std::uint8_t>(p.sample(x, y, random));
      expectSameEdges(plane, c.width, c.height, c.low, c.high, std::string(c.what) + ", " + p.what);
    }
}

}  // namespace
}  // namespace Algo
