/*
 * Checks the arithmetic that sizes a thumbnail before anything is decoded, from frame headers
 * alone, so huge pictures cost nothing to test. plan_thumbnail picks the decode's divisor and the
 * edge to aim for, preview_size turns such a plan into final dimensions, and
 * coefficient_store_fits judges the memory for coefficients. Many cases come in pairs just on
 * either side of a limit.
 */
#include "engine-core/thumb_plan.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kestrova {
namespace {

// The default components are 4:2:0 colour, which matters only to the coefficient cases; the other
// tests depend on width and height.
FrameInfo frame_of(std::uint32_t width, std::uint32_t height, std::vector<FrameComponent> components = {
                                                                  {1, 2, 2}, {2, 1, 1}, {3, 1, 1}}) {
  FrameInfo frame;
  frame.width = width;
  frame.height = height;
  frame.components = std::move(components);
  frame.sof_marker = 0xC0;
  frame.precision = 8;
  return frame;
}

TEST(PlanThumbnail, TakesTheSmallestDecodeThatStillReachesTheEdge) {
  struct Case {
    std::string name;
    FrameInfo frame;
    std::uint32_t max_edge;
    std::optional<ThumbnailPlan> plan;
  };
  // A bitmap takes four bytes a pixel and may reach 167,772,160 bytes, exactly 8192 x 5120 x 4.
  // Where the wanted divisor breaks that limit, a larger one is taken and the edge drops to what
  // it yields: 16000 / 2 would need 8000 x 8000 x 4 = 256,000,000 bytes, so 1/4 is used with edge
  // 4000. No plan results if 1/8 is still too big.
  const std::vector<Case> cases = {
      {"6000 / 8 = 750 reaches 512", frame_of(6000, 4000), 512, ThumbnailPlan{8, 512}},
      {"6000 / 8 = 750 reaches 750 exactly", frame_of(6000, 4000), 750, ThumbnailPlan{8, 750}},
      {"6000 / 8 misses 751, / 4 reaches it", frame_of(6000, 4000), 751, ThumbnailPlan{4, 751}},
      {"6000 / 2 = 3000 misses 4096: full size, 96 MB bitmap fits", frame_of(6000, 4000), 4096,
       ThumbnailPlan{1, 4096}},
      {"the longer side decides, portrait too", frame_of(3000, 6001), 750, ThumbnailPlan{8, 750}},
      {"an image smaller than asked decodes whole", frame_of(300, 200), 512, ThumbnailPlan{1, 512}},
      {"16000 x 16000: 1/2 needs 256 MB, 1/4 fits and caps the edge at 4000", frame_of(16000, 16000), 4096,
       ThumbnailPlan{4, 4000}},
      {"7000 x 7000 at full size needs 196 MB; 1/2 gives 3500", frame_of(7000, 7000), 4096,
       ThumbnailPlan{2, 3500}},
      {"8192 / 2 reaches 4096 exactly", frame_of(8192, 5120), 4096, ThumbnailPlan{2, 4096}},
      {"a full-size bitmap of exactly 167,772,160 bytes fits", frame_of(8192, 5120), 4097, ThumbnailPlan{1, 4097}},
      {"one row more does not: 1/2 and the edge its 4096", frame_of(8192, 5121), 4097, ThumbnailPlan{2, 4096}},
      {"even 1/8 of 65535 x 65535 needs 268 MB", frame_of(65535, 65535), 4096, std::nullopt},
      {"even 1/8 of 65535 x 65535 needs 268 MB, whatever the edge", frame_of(65535, 65535), 16, std::nullopt},
      {"an edge of 0 counts as 1", frame_of(40, 30), 0, ThumbnailPlan{8, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plan_thumbnail(c.frame, c.max_edge), c.plan);
  }
}

TEST(CoefficientStoreFits, CountsEachComponentAtItsOwnSampling) {
  struct Case {
    std::string name;
    FrameInfo frame;
    bool fits;
  };
  // Each component costs two bytes a sample, scaled by its factors against the largest ones. For
  // 4:2:0 that is 2 x (1 + 1/4 + 1/4) = 3 bytes a pixel, so 8000 x 7000 needs 168,000,000.
  const std::vector<Case> cases = {
      {"12000 x 12000 4:4:4 needs 864,000,000", frame_of(12000, 12000, {{1, 1, 1}, {2, 1, 1}, {3, 1, 1}}), false},
      {"8000 x 7000 4:2:0 needs 168,000,000", frame_of(8000, 7000), false},
      {"8000 x 6990 4:2:0 needs 167,760,000", frame_of(8000, 6990), true},
      {"grey 9000 x 9320 needs 167,760,000", frame_of(9000, 9320, {{1, 1, 1}}), true},
      {"grey 9000 x 9321 needs 167,778,000", frame_of(9000, 9321, {{1, 1, 1}}), false},
      {"a factor of 0 counts as 1", frame_of(9000, 9320, {{1, 0, 0}}), true},
      // 2 x (1 + 1/16) = 2.125 bytes a pixel: 167,772,158.5 and 167,772,160.625
      {"a fraction below the ceiling", frame_of(78951604, 1, {{1, 4, 4}, {2, 1, 1}}), true},
      {"a fraction above the ceiling is not rounded away", frame_of(78951605, 1, {{1, 4, 4}, {2, 1, 1}}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(coefficient_store_fits(c.frame), c.fits);
  }
}

TEST(PreviewSize, ReachesTheLimitWithTheLongerSideOnly) {
  struct Case {
    std::string name;
    FrameInfo frame;
    ThumbnailPlan plan;
    PixelSize size;
  };
  // The decode's sides are rounded up first, then scaled to the limit and rounded to nearest, but
  // never below 1. For 60000 x 3 at 1/8 the decode is 7500 x 1; scaling to 100 would leave 0.01 of
  // a row, which is kept as 1.
  const std::vector<Case> cases = {
      {"landscape, 4000 / 6000 x 512 = 341.3", frame_of(6000, 4000), {8, 512}, {512, 341}},
      {"portrait", frame_of(4000, 6000), {8, 512}, {341, 512}},
      {"rounds to nearest: 2000 / 6000 x 512 = 170.7", frame_of(6000, 2000), {8, 512}, {512, 171}},
      {"square", frame_of(5000, 5000), {4, 1000}, {1000, 1000}},
      {"a thin strip keeps one row", frame_of(60000, 3), {8, 100}, {100, 1}},
      {"within the limit: the decode's own size", frame_of(300, 200), {1, 512}, {300, 200}},
      {"exactly the limit after scaling: no resample", frame_of(16000, 15999), {4, 4000}, {4000, 4000}},
      {"the decode rounds up", frame_of(6001, 4001), {8, 751}, {751, 501}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(preview_size(c.frame, c.plan), c.size);
  }
}

}  // namespace
}  // namespace kestrova
