/*
 * Checks resize_target, which turns an image's stored size, its orientation and a request into a
 * plan: shrink to a given size or keep, and which road the pixels take. Small helpers build the
 * requests and the expected plans, so the rule tying the plan's flags to shrink and watermark is
 * written once. The first test compares whole plans with sizes worked out by hand. The second runs
 * many shapes through the same call and checks only bounds and flag rules, which need no expected
 * size.
 */
#include "engine-libqz/resize_plan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrova {
namespace {

// The fields are the fit, its pixel count, then the two box sides; a fit to one side leaves the
// box at 0.
ResizeOptions one_side(ResizeFit fit, std::uint32_t px) { return {fit, px, 0, 0}; }
// The box leaves the pixel count at 0. Its sides may come in either order, as the cases with 1000
// and 2000 show.
ResizeOptions box(std::uint32_t a, std::uint32_t b) { return {ResizeFit::both, 0, a, b}; }

// The mark is the same in each request that has one, so only its presence can make two plans
// differ. Without a resize the optional stays empty, which is not the same as a resize to 0
// pixels.
OptimizeRequest request(std::optional<ResizeOptions> resize, bool watermark) {
  OptimizeRequest r;
  r.resize = resize;
  if (watermark) r.watermark = WatermarkOptions{TextMark{"© Ana", WatermarkColor::white}, 10, 50, {}};
  return r;
}

// A shrink changes the pixels, so both flags that let the core skip the file are off, with or
// without a watermark.
ResizePlan shrink(std::uint32_t w, std::uint32_t h, bool watermark = false) {
  return {true, w, h, false, false, watermark};
}
// No shrink: the core may skip the file only when nothing changes its pixels.
ResizePlan keep(bool watermark = false) { return {false, 0, 0, !watermark, !watermark, watermark}; }

// Gives a failed comparison readable text. A plan that keeps the size prints no width or height.
std::string show(const ResizePlan& p) {
  return std::string(p.resize ? "shrink " + std::to_string(p.width) + "x" + std::to_string(p.height) : "keep") +
         (p.check_highly_compressed ? " check" : "") + (p.skip_if_marked ? " skip-marked" : "") +
         (p.planar ? " planar" : "");
}

// Width and height are the stored sides, before any turn, and the expected plan is in that
// orientation too. An empty orientation stands for an image that states none.
struct Case {
  std::string label;
  std::uint32_t width;
  std::uint32_t height;
  std::optional<std::uint32_t> orientation;
  std::optional<ResizeOptions> resize;
  bool watermark;
  ResizePlan expected;
};

TEST(ResizeTarget, PlansEachFitAndRoadAsWorkedOut) {
  constexpr std::uint32_t kMax = UINT32_MAX;
  // In the 2000 x 1000 box, 4000 x 3000 cannot use the full width: that would make it 1500 high.
  // The height decides, and 4000 * 1000 / 3000 gives 1333. Under orientation 6 the displayed width
  // is the stored height, so a width of 1500 halves 3000 and the plan is 2000 x 1500. For
  // rounding, 3 * 500 / 1000 = 1.5 goes up to 2, while 3 * 500 / 1001 stays just under and gives
  // 1. With a watermark, a width of 3999 counts as 3998, so only 3997 or less shrinks it.
  const std::vector<Case> cases = {
      // Fits.
      {"long side", 4000, 3000, std::nullopt, one_side(ResizeFit::long_side, 1000), false, shrink(1000, 750)},
      {"long side of a portrait", 3000, 4000, std::nullopt, one_side(ResizeFit::long_side, 1000), false,
       shrink(750, 1000)},
      {"short side", 4000, 3000, std::nullopt, one_side(ResizeFit::short_side, 1500), false, shrink(2000, 1500)},
      {"width", 4000, 3000, std::nullopt, one_side(ResizeFit::width, 1000), false, shrink(1000, 750)},
      {"height", 4000, 3000, std::nullopt, one_side(ResizeFit::height, 1000), false, shrink(1333, 1000)},
      {"square box: long side meets it", 4000, 3000, std::nullopt, box(1000, 1000), false, shrink(1000, 750)},
      {"image squarer than the box", 4000, 3000, std::nullopt, box(2000, 1000), false, shrink(1333, 1000)},
      {"box sides in either order", 4000, 3000, std::nullopt, box(1000, 2000), false, shrink(1333, 1000)},
      {"image as square as the box", 4000, 2000, std::nullopt, box(1000, 2000), false, shrink(2000, 1000)},

      // Quarter turns swap the displayed sides; the target stays in stored orientation.
      {"orientation 6, width", 4000, 3000, 6, one_side(ResizeFit::width, 1500), false, shrink(2000, 1500)},
      {"orientation 6, height", 4000, 3000, 6, one_side(ResizeFit::height, 2000), false, shrink(2000, 1500)},
      {"orientation 5, width", 4000, 3000, 5, one_side(ResizeFit::width, 1500), false, shrink(2000, 1500)},
      {"orientation 8, width", 4000, 3000, 8, one_side(ResizeFit::width, 1500), false, shrink(2000, 1500)},
      {"orientation 6, long side", 4000, 3000, 6, one_side(ResizeFit::long_side, 1000), false, shrink(1000, 750)},
      {"orientation 4 mirrors only", 4000, 3000, 4, one_side(ResizeFit::width, 1500), false, shrink(1500, 1125)},
      {"orientation 9 is no turn", 4000, 3000, 9, one_side(ResizeFit::width, 1500), false, shrink(1500, 1125)},

      // Rounding: halves go up, anything below stays down, and no side reaches 0.
      {"1333.33 rounds down", 4000, 3000, std::nullopt, one_side(ResizeFit::height, 1000), false,
       shrink(1333, 1000)},
      {"exactly half rounds up", 1000, 3, std::nullopt, one_side(ResizeFit::long_side, 500), false,
       shrink(500, 2)},
      {"just below half rounds down", 1001, 3, std::nullopt, one_side(ResizeFit::long_side, 500), false,
       shrink(500, 1)},
      {"height raised to 1", 1001, 1, std::nullopt, one_side(ResizeFit::long_side, 10), false, shrink(10, 1)},
      {"width raised to 1", 1, 1001, std::nullopt, one_side(ResizeFit::long_side, 10), false, shrink(1, 10)},
      // Products past 32 bits, and past 64 bits once doubled for the rounding.
      {"sides past 32-bit products", 4'000'000'000u, 3'000'000'000u, std::nullopt,
       one_side(ResizeFit::long_side, 65535), false, shrink(65535, 49151)},
      {"largest sides", kMax, kMax - 1, std::nullopt, one_side(ResizeFit::long_side, kMax - 1), false,
       shrink(kMax - 1, kMax - 2)},
      {"largest box", kMax, kMax - 1, std::nullopt, box(kMax - 1, kMax - 1), false, shrink(kMax - 1, kMax - 2)},

      // Nothing to shrink.
      {"no resize asked", 4000, 3000, std::nullopt, std::nullopt, false, keep()},
      {"already fits exactly", 4000, 3000, std::nullopt, one_side(ResizeFit::long_side, 4000), false, keep()},
      {"already fits", 4000, 3000, std::nullopt, one_side(ResizeFit::short_side, 5000), false, keep()},
      {"box already fits", 4000, 3000, std::nullopt, box(3000, 4000), false, keep()},
      {"no width", 0, 3000, std::nullopt, one_side(ResizeFit::long_side, 1000), false, keep()},
      {"no height", 4000, 0, std::nullopt, one_side(ResizeFit::long_side, 1000), false, keep()},
      {"zero px", 4000, 3000, std::nullopt, one_side(ResizeFit::long_side, 0), false, keep()},
      {"zero box side", 4000, 3000, std::nullopt, box(0, 1000), false, keep()},

      // With a watermark the pixels always take the planar route.
      {"watermark, no resize", 4000, 3000, std::nullopt, std::nullopt, true, keep(true)},
      {"watermark and a shrink", 4000, 3000, std::nullopt, one_side(ResizeFit::long_side, 1000), true,
       shrink(1000, 750, true)},
      {"watermark, already fits", 3999, 2000, std::nullopt, one_side(ResizeFit::long_side, 3999), true, keep(true)},
      {"watermark, not below the even width", 3999, 2000, std::nullopt, one_side(ResizeFit::long_side, 3998), true,
       keep(true)},
      {"watermark, below the even width", 3999, 2000, std::nullopt, one_side(ResizeFit::long_side, 3997), true,
       shrink(3997, 1999, true)},
      {"watermark, height unchanged", 4000, 1, std::nullopt, one_side(ResizeFit::long_side, 1000), true, keep(true)},
      {"watermark, orientation 6", 4000, 3000, 6, one_side(ResizeFit::width, 1500), true, shrink(2000, 1500, true)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const ResizePlan plan = resize_target(c.width, c.height, c.orientation, request(c.resize, c.watermark));
    // The text comes first for a readable failure; the full comparison after it also covers what
    // the text omits, such as the zero size of a plan that keeps.
    EXPECT_EQ(show(plan), show(c.expected));
    EXPECT_EQ(plan, c.expected);
  }
}

// What the callers rely on, over many shapes: a shrink never grows a side,
// never reaches 0, and only a plan without shrink or watermark lets the core
// skip the file.
TEST(ResizeTarget, NeverGrowsASideOrReachesZero) {
  // Neighbours such as 999, 1000 and 1001 fall on both sides of the limits below, and sides of 1
  // beside 100'000 push the shorter side towards 0 when shrunk.
  const std::vector<std::uint32_t> sides = {1, 2, 3, 31, 32, 33, 999, 1000, 1001, 4032, 65535, 100'000};
  const std::vector<ResizeOptions> options = {
      one_side(ResizeFit::long_side, 1), one_side(ResizeFit::short_side, 7), one_side(ResizeFit::width, 500),
      one_side(ResizeFit::height, 1000), box(1, 65535), box(640, 480), box(65535, 65535),
  };
  // Orientation 1 leaves the sides as stored and 6 swaps them, so the width and height fits are
  // tried against both stored sides.
  for (std::uint32_t w : sides)
    for (std::uint32_t h : sides)
      for (const ResizeOptions& o : options)
        for (std::uint32_t orientation : {1u, 6u})
          for (bool watermark : {false, true}) {
            const ResizePlan plan = resize_target(w, h, orientation, request(o, watermark));
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " " + show(plan));
            EXPECT_EQ(plan.planar, watermark);
            EXPECT_EQ(plan.check_highly_compressed, plan.skip_if_marked);
            // The two skip flags move together, and either a shrink or a watermark turns them off.
            EXPECT_EQ(plan.check_highly_compressed, !plan.resize && !watermark);
            // A plan without a shrink carries no target size, so the bounds below do not apply to
            // it.
            if (!plan.resize) continue;
            EXPECT_GE(plan.width, 1u);
            EXPECT_GE(plan.height, 1u);
            // The bounds use the stored sides even under orientation 6, because the plan's size is
            // never in displayed order.
            EXPECT_LE(plan.width, w);
            EXPECT_LE(plan.height, h);
            // One side may stay as it was: 1001 x 1 with its long side cut to 10 becomes 10 x 1.
            // If neither got smaller, the plan should have been to keep.
            EXPECT_TRUE(plan.width < w || plan.height < h);
          }
}

}  // namespace
}  // namespace kestrova
