// The ink of laid-out text and its rendering into a mark's coverage.
#include "engine-watermark/text/text_mark.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine-watermark/text/font_set.h"
#include "engine-watermark/text/glyph_path.h"

namespace kestrova {
namespace {

TEST(GlyphPath, BoundsIncludeCurveExtremesAndFollowBuilderRules) {
  GlyphPath path;
  path.move_to({9, 9});
  path.move_to({0, 0});  // replaces the move before it
  path.quadratic_to({5, 10}, {10, 0});
  path.cubic_to({12, -4}, {8, -4}, {10, 0});
  path.close();
  path.close();
  EXPECT_EQ(path.command_count(), 4u);
  const auto box = path.tight_bounds();
  ASSERT_TRUE(box);
  EXPECT_DOUBLE_EQ(box->min_x, 0);
  EXPECT_DOUBLE_EQ(box->max_y, 5);  // the quadratic's peak, not its control point
  EXPECT_DOUBLE_EQ(box->min_y, -3);
  EXPECT_NEAR(box->max_x, 10.57735, 1e-5);

  path.line_to({20, 20});  // after a close: starts again at the contour's start
  EXPECT_EQ(path.verbs()[4], PathVerb::move);
  EXPECT_EQ(path.points()[6].x, 0);

  GlyphPath infinite;
  infinite.move_to({0, 0});
  infinite.line_to({INFINITY, 1});
  EXPECT_FALSE(infinite.tight_bounds());
  EXPECT_FALSE(GlyphPath().tight_bounds());
}

TEST(TextInkBounds, SpacesMoveThePenButLeaveNoInk) {
  FontSet fonts({});
  const auto hi = text_ink_bounds(fonts, layout_text(fonts, "Hi"));
  const auto spaced = text_ink_bounds(fonts, layout_text(fonts, "  Hi  "));
  ASSERT_TRUE(hi);
  ASSERT_TRUE(spaced);
  EXPECT_GT(hi->max_x - hi->min_x, 0.5);
  EXPECT_GT(hi->max_y, 0.5);  // cap height, in em, above the baseline
  EXPECT_NEAR(hi->min_y, 0, 0.02);
  EXPECT_NEAR(spaced->max_x - spaced->min_x, hi->max_x - hi->min_x, 1e-9);
  EXPECT_GT(spaced->min_x, hi->min_x + 0.2);

  for (const char* nothing : {"   ", "\u200B", "\u200B\u200B"})
    EXPECT_FALSE(text_ink_bounds(fonts, layout_text(fonts, nothing))) << nothing;
  EXPECT_FALSE(text_ink_bounds(fonts, {}));
}

TEST(RenderTextMark, InkFillsTheMarkAndIsAntiAliased) {
  FontSet fonts({});
  const auto glyphs = layout_text(fonts, "Hi");
  const auto ink = text_ink_bounds(fonts, glyphs);
  ASSERT_TRUE(ink);
  const auto mark = render_text_mark(fonts, glyphs, *ink, 200, 100);
  ASSERT_TRUE(mark) << mark.error().message;
  ASSERT_EQ(mark->width, 200u);
  ASSERT_EQ(mark->height, 100u);
  ASSERT_EQ(mark->coverage.size(), 200u * 100u);
  EXPECT_TRUE(mark->colours.empty());

  const auto at = [&](std::uint32_t x, std::uint32_t y) { return mark->coverage[y * 200 + x]; };
  float top = 0, bottom = 0, left = 0, right = 0;
  for (std::uint32_t x = 0; x < 200; ++x) {
    top = std::max(top, at(x, 0));
    bottom = std::max(bottom, at(x, 99));
  }
  for (std::uint32_t y = 0; y < 100; ++y) {
    left = std::max(left, at(0, y));
    right = std::max(right, at(199, y));
  }
  EXPECT_GT(top, 0);
  EXPECT_GT(bottom, 0);
  EXPECT_GT(left, 0);
  EXPECT_GT(right, 0);
  EXPECT_TRUE(std::any_of(mark->coverage.begin(), mark->coverage.end(), [](float c) { return c > 0 && c < 1; }));
  EXPECT_TRUE(std::any_of(mark->coverage.begin(), mark->coverage.end(), [](float c) { return c == 1; }));
  EXPECT_TRUE(std::all_of(mark->coverage.begin(), mark->coverage.end(), [](float c) { return c >= 0 && c <= 1; }));
}

TEST(RenderTextMark, NothingToFillOrAnUnmakeableSizeIsAnError) {
  FontSet fonts({});
  const auto glyphs = layout_text(fonts, "Hi");
  const InkBox ink = *text_ink_bounds(fonts, glyphs);
  const auto check = [](const Expected<MarkImage>& result, const char* what) {
    ASSERT_FALSE(result) << what;
    EXPECT_EQ(result.error().message, "watermark: text render") << what;
    EXPECT_EQ(result.error().kind, ErrorKind::encode_failed) << what;
    EXPECT_EQ(result.error().scope, ErrorScope::file) << what;
    EXPECT_EQ(result.error().direction, Direction::none) << what;
    EXPECT_FALSE(result.error().detail) << what;
  };
  check(render_text_mark(fonts, layout_text(fonts, "\u200B"), ink, 10, 10), "no outline");
  check(render_text_mark(fonts, glyphs, ink, 40000, 2), "wider than the rasteriser allows");
  check(render_text_mark(fonts, glyphs, ink, 0, 10), "no width");
  check(render_text_mark(fonts, glyphs, InkBox{0, 0, 0, 1}, 10, 10), "ink without width");
}

}  // namespace
}  // namespace kestrova
