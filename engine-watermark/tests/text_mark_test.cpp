// The ink of laid-out text and its rendering into a mark's coverage.
#include "engine-watermark/text/text_mark.h"

#include <gtest/gtest.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>

#include "engine-watermark/tests/test_files.h"
#include "engine-watermark/text/builtin_fonts.h"
#include "engine-watermark/text/font_set.h"
#include "engine-watermark/text/font_tables.h"
#include "engine-watermark/text/glyph_path.h"
#include "engine-watermark/text/missing_glyph.h"
#include "engine-watermark/text/shaping_face.h"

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

// Glyph 0 is what a face gives a character it lacks; whatever artwork a font
// put there (the Latin face's is a logo) must never be drawn.
TEST(MissingGlyph, GlyphZeroOfEveryFaceIsAPlainHollowBox) {
  FontSet fonts({});
  using enum PathVerb;
  const std::vector<PathVerb> two_rectangles{move, line, line, line, close, move, line, line, line, close};
  for (std::size_t index = 0; index < kBuiltinFontCount; ++index) {
    const ShapingFace& face = *fonts.shaping_face(index);
    GlyphPath path;
    GlyphPathBuilder builder(path, 0, 0, 1, -1);
    draw_glyph_outline(face, 0, builder);
    EXPECT_EQ(path.verbs(), two_rectangles) << index;

    const MissingGlyphBox box = missing_glyph_box(face);
    const auto bounds = path.tight_bounds();
    ASSERT_TRUE(bounds);
    EXPECT_FLOAT_EQ(bounds->min_x, box.left);
    EXPECT_FLOAT_EQ(bounds->max_x, box.right);
    EXPECT_FLOAT_EQ(bounds->min_y, box.bottom);
    EXPECT_FLOAT_EQ(bounds->max_y, box.top);
    EXPECT_GT(box.stroke, 0.03f * 1000);
    EXPECT_GT(box.right - box.left, 2 * box.stroke + 0.1f * 1000) << index;  // hollow, visibly
    EXPECT_GT(box.top - box.bottom, 2 * box.stroke + 0.3f * 1000) << index;
  }

  // Inside the advance the shaper gives glyph 0, where the next character
  // starts.
  const std::vector<ShapedGlyph> glyphs = layout_text(fonts, "\U0001F600A");
  ASSERT_EQ(glyphs.size(), 2u);
  ASSERT_EQ(glyphs[0].face, 0u);
  ASSERT_EQ(glyphs[0].glyph, 0);
  const MissingGlyphBox box = missing_glyph_box(*fonts.shaping_face(0));
  EXPECT_GE(box.left, 0);
  EXPECT_LE(box.right / 1000, glyphs[1].x);
}

// The built-in Latin face with glyph 0's advance set to `advance` font units
// (its first horizontal metric).
std::vector<std::uint8_t> latin_face_with_glyph_zero_advance(std::uint16_t advance) {
  const std::span<const std::uint8_t> builtin = builtin_fonts()[0].bytes;
  std::vector<std::uint8_t> bytes(builtin.begin(), builtin.end());
  const std::optional<std::span<const std::uint8_t>> hmtx = TableDirectory::parse(builtin, 0)->table("hmtx");
  const std::size_t at = static_cast<std::size_t>(hmtx->data() - builtin.data());
  bytes[at] = static_cast<std::uint8_t>(advance >> 8);
  bytes[at + 1] = static_cast<std::uint8_t>(advance & 0xFF);
  return bytes;
}

// A face may give glyph 0 an advance narrower than any box worth drawing; the
// shaper then starts the next character that close. The box stays in its
// own cell: drawn on its own, its ink ends before the next glyph's origin.
TEST(RenderTextMark, TheMissingGlyphBoxStaysInANarrowAdvance) {
  struct Case {
    std::uint16_t advance;  // font units; the face has 1000 to the em
    bool ink;
  };
  for (const Case c : {Case{240, true}, Case{100, true}, Case{20, true}, Case{0, false}}) {
    test::ScratchFolder dir;
    const std::string path = dir / "narrow-glyph-zero.ttf";
    test::write_file(path, latin_face_with_glyph_zero_advance(c.advance));
    FontSet fonts({SystemFontFile{path, std::nullopt}});
    const std::size_t narrow = kBuiltinFontCount;
    const ShapingFace* face = fonts.shaping_face(narrow);
    ASSERT_NE(face, nullptr);

    // Shaped as a font run of that face: the box's character, then H.
    std::unique_ptr<hb_buffer_t, decltype(&hb_buffer_destroy)> buffer(hb_buffer_create(), hb_buffer_destroy);
    hb_buffer_add_utf8(buffer.get(), "\xF0\x9F\x98\x80H", -1, 0, -1);
    hb_buffer_guess_segment_properties(buffer.get());
    hb_shape(face->font(), buffer.get(), nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer.get(), &count);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer.get(), &count);
    ASSERT_EQ(count, 2u);
    ASSERT_EQ(infos[0].codepoint, 0u);
    ASSERT_EQ(positions[0].x_advance, c.advance);
    const std::vector<ShapedGlyph> text{{narrow, 0, 0, 0},
                                        {narrow, positions[0].x_advance / face->units_per_em(), 0,
                                         static_cast<std::uint16_t>(infos[1].codepoint)}};
    const std::vector<ShapedGlyph> box_alone(text.begin(), text.begin() + 1);

    const std::optional<InkBox> box_ink = text_ink_bounds(fonts, box_alone);
    ASSERT_EQ(box_ink.has_value(), c.ink) << c.advance;
    if (!box_ink) continue;
    EXPECT_GE(box_ink->min_x, 0) << c.advance;
    EXPECT_LT(box_ink->max_x, text[1].x) << c.advance;

    // Drawn at the size of the whole text, the box's pixels end before the
    // column where H's cell begins.
    const std::optional<InkBox> ink = text_ink_bounds(fonts, text);
    ASSERT_TRUE(ink);
    const std::uint32_t w = 1000, h = 800;
    const double px_per_em = w / (ink->max_x - ink->min_x);
    const double next_cell_x = std::floor(px_per_em * (text[1].x - ink->min_x));
    ASSERT_GT(next_cell_x, 0) << c.advance;
    ASSERT_LT(next_cell_x, w) << c.advance;
    const auto next_cell = static_cast<std::uint32_t>(next_cell_x);
    const Expected<MarkImage> whole = render_text_mark(fonts, text, *ink, w, h);
    ASSERT_TRUE(whole) << whole.error().message;
    const Expected<MarkImage> box = render_text_mark(fonts, box_alone, *ink, w, h);
    ASSERT_TRUE(box) << box.error().message;
    double box_inside = 0, box_beyond = 0, text_beyond = 0;
    for (std::uint32_t y = 0; y < h; ++y) {
      for (std::uint32_t x = 0; x < w; ++x) {
        (x < next_cell ? box_inside : box_beyond) += box->coverage[y * w + x];
        if (x >= next_cell) text_beyond += whole->coverage[y * w + x];
      }
    }
    EXPECT_GT(box_inside, 0) << c.advance;
    EXPECT_EQ(box_beyond, 0) << c.advance;
    EXPECT_GT(text_beyond, 0) << c.advance << ": H is drawn in its cell";
  }
}

TEST(RenderTextMark, AnUnknownCharacterIsDrawnAsTheBoxAndSizesTheMark) {
  FontSet fonts({});
  const auto glyphs = layout_text(fonts, "\U0001F600");
  ASSERT_EQ(glyphs.size(), 1u);
  ASSERT_EQ(glyphs[0].glyph, 0);
  const MissingGlyphBox box = missing_glyph_box(*fonts.shaping_face(0));
  const auto ink = text_ink_bounds(fonts, glyphs);
  ASSERT_TRUE(ink);
  EXPECT_NEAR(ink->min_x, box.left / 1000, 1e-6);
  EXPECT_NEAR(ink->max_x, box.right / 1000, 1e-6);
  EXPECT_NEAR(ink->min_y, box.bottom / 1000, 1e-6);
  EXPECT_NEAR(ink->max_y, box.top / 1000, 1e-6);

  // Stretched to the mark, the box's sides are tx and ty pixels wide: every
  // pixel wholly on a side is covered, every pixel wholly inside is empty.
  const std::uint32_t w = 90, h = 130;
  const auto mark = render_text_mark(fonts, glyphs, *ink, w, h);
  ASSERT_TRUE(mark) << mark.error().message;
  const double tx = box.stroke * w / (box.right - box.left);
  const double ty = box.stroke * h / (box.top - box.bottom);
  ASSERT_GT(tx, 3);
  ASSERT_GT(ty, 3);
  double total = 0;
  int on_side = 0, inside = 0, side_not_covered = 0, inside_covered = 0;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const float c = mark->coverage[y * w + x];
      total += c;
      if (x + 1 <= tx || x >= w - tx || y + 1 <= ty || y >= h - ty) {
        side_not_covered += c < 0.99f;
        ++on_side;
      } else if (x >= tx && x + 1 <= w - tx && y >= ty && y + 1 <= h - ty) {
        inside_covered += c > 0.01f;
        ++inside;
      }
    }
  }
  EXPECT_EQ(side_not_covered, 0);
  EXPECT_EQ(inside_covered, 0);
  EXPECT_GT(on_side, 0);
  EXPECT_GT(inside, static_cast<int>(w * h / 2));
  EXPECT_NEAR(total, w * h - (w - 2 * tx) * (h - 2 * ty), 0.01 * w * h);

  // Next to a letter the box widens the ink, so the mark's size holds it.
  const auto letter = text_ink_bounds(fonts, layout_text(fonts, "A"));
  const auto letter_and_box = text_ink_bounds(fonts, layout_text(fonts, "A\U0001F600"));
  ASSERT_TRUE(letter && letter_and_box);
  EXPECT_GT(letter_and_box->max_x, letter->max_x + (box.right - box.left) / 1000 * 0.9);
}

// On this machine no face has U+1F600: with every fallback of the engine in
// place it is still the plain box of face 0.
TEST(RenderTextMark, ACharacterNoInstalledFaceHasIsTheBox) {
  const std::vector<SystemFontFile> files = test::system_fonts_for(CjkPreference::hans);
  for (const SystemFontFile& file : files)
    if (!std::filesystem::exists(file.path)) GTEST_SKIP() << file.path << " is not installed";
  FontSet fonts(files);
  for (std::size_t face = 0; face < fonts.face_count(); ++face)
    if (fonts.face_has_char(face, 0x1F600)) GTEST_SKIP() << "face " << face << " has U+1F600 here";
  const auto glyphs = layout_text(fonts, "\U0001F600");
  ASSERT_EQ(glyphs.size(), 1u);
  EXPECT_EQ(glyphs[0].face, 0u);
  EXPECT_EQ(glyphs[0].glyph, 0);
  const auto ink = text_ink_bounds(fonts, glyphs);
  ASSERT_TRUE(ink);
  const MissingGlyphBox box = missing_glyph_box(*fonts.shaping_face(0));
  EXPECT_NEAR(ink->max_x - ink->min_x, (box.right - box.left) / 1000, 1e-6);
  EXPECT_NEAR(ink->max_y - ink->min_y, (box.top - box.bottom) / 1000, 1e-6);
}

}  // namespace
}  // namespace kestrova
