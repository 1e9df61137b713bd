// Text to positioned glyphs: bidirectional order, faces chosen per
// character, runs shaped on their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string_view>

#include "engine-protocol/utf8.h"
#include "engine-watermark/tests/test_files.h"
#include "engine-watermark/text/builtin_fonts.h"
#include "engine-watermark/text/font_set.h"
#include "engine-watermark/text/layout.h"

namespace kestrova {
namespace {

std::vector<std::uint64_t> faces_of(const std::vector<ShapedGlyph>& glyphs) {
  std::vector<std::uint64_t> faces;
  for (const ShapedGlyph& g : glyphs) faces.push_back(g.face);
  return faces;
}

void expect_left_to_right(const std::vector<ShapedGlyph>& glyphs) {
  for (std::size_t i = 1; i < glyphs.size(); ++i) EXPECT_GT(glyphs[i].x, glyphs[i - 1].x) << i;
}

TEST(LayoutText, LatinWordIsOneRunInTheLatinFace) {
  FontSet fonts({});
  const auto glyphs = layout_text(fonts, "Hello");
  ASSERT_EQ(glyphs.size(), 5u);
  EXPECT_EQ(faces_of(glyphs), (std::vector<std::uint64_t>(5, 0)));
  EXPECT_EQ(glyphs[0].x, 0);
  EXPECT_EQ(glyphs[2].glyph, glyphs[3].glyph);  // the two l's
  for (const ShapedGlyph& g : glyphs) {
    EXPECT_NE(g.glyph, 0);
    EXPECT_EQ(g.y, 0);
  }
  expect_left_to_right(glyphs);
  EXPECT_EQ(layout_text(fonts, "Hello"), glyphs);
}

TEST(LayoutText, HebrewWordAndDigitsInARightToLeftParagraph) {
  FontSet fonts({});
  // shalom, a space, 2024: the digits go left of the word and start their
  // own run in the first face that has digits; the space stays in Hebrew.
  const auto glyphs = layout_text(fonts, "\u05E9\u05DC\u05D5\u05DD 2024");
  ASSERT_EQ(glyphs.size(), 9u);
  EXPECT_EQ(faces_of(glyphs), (std::vector<std::uint64_t>{0, 0, 0, 0, 1, 1, 1, 1, 1}));
  EXPECT_EQ(glyphs[0].glyph, glyphs[2].glyph);  // "2024" reads left to right
  EXPECT_NE(glyphs[0].glyph, glyphs[1].glyph);
  const auto shalom = layout_text(fonts, "\u05E9\u05DC\u05D5\u05DD");
  ASSERT_EQ(shalom.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(glyphs[5 + i].glyph, shalom[i].glyph) << i;
  expect_left_to_right(glyphs);
}

TEST(LayoutText, ArabicWithHarakatStaysInTheArabicFace) {
  FontSet fonts({});
  const auto glyphs =
      layout_text(fonts, "\u0628\u0650\u0633\u0652\u0645\u0650 \u0627\u0644\u0644\u0651\u064E\u0647\u0650");
  ASSERT_FALSE(glyphs.empty());
  EXPECT_EQ(faces_of(glyphs), std::vector<std::uint64_t>(glyphs.size(), 2));
  // Marks sit on their letters: some glyph is offset from the baseline.
  EXPECT_TRUE(std::any_of(glyphs.begin(), glyphs.end(), [](const ShapedGlyph& g) { return g.y != 0; }));
  // Hebrew points stay with their letter too.
  const auto pointed = layout_text(fonts, "\u05E9\u05B8\u05C1");
  EXPECT_EQ(faces_of(pointed), std::vector<std::uint64_t>(pointed.size(), 1));
}

TEST(LayoutText, ParagraphSeparatorStartsAParagraphOnTheSameLine) {
  FontSet fonts({});
  // In one right-to-left paragraph the Latin word goes left of the Hebrew;
  // after a separator it is a paragraph of its own, to the right.
  const auto one = layout_text(fonts, "\u05E9\u05DC\u05D5\u05DD abc");
  EXPECT_EQ(faces_of(one), (std::vector<std::uint64_t>{0, 0, 0, 1, 1, 1, 1, 1}));
  const auto two = layout_text(fonts, "\u05E9\u05DC\u05D5\u05DD\u2029abc");
  EXPECT_EQ(faces_of(two), (std::vector<std::uint64_t>{1, 1, 1, 1, 0, 0, 0}));
  expect_left_to_right(two);
  // Each paragraph is reordered on its own: the Hebrew reads right to left.
  const auto shalom = layout_text(fonts, "\u05E9\u05DC\u05D5\u05DD");
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(two[i].glyph, shalom[i].glyph) << i;
  EXPECT_TRUE(layout_text(fonts, "\u2029").empty());
}

TEST(LayoutText, UncoveredCharactersUseTheLatinFacesMissingGlyph) {
  FontSet fonts({});
  const auto glyphs = layout_text(fonts, "\u9AA8A");
  ASSERT_EQ(glyphs.size(), 2u);
  EXPECT_EQ(glyphs[0].face, 0u);
  EXPECT_EQ(glyphs[0].glyph, 0);
  EXPECT_EQ(glyphs[1].face, 0u);
  EXPECT_NE(glyphs[1].glyph, 0);
}

TEST(LayoutText, IdeographsTakeTheFallbackTheLanguageOrders) {
  if (!std::filesystem::exists(test::kNotoCjkBold)) GTEST_SKIP() << "fonts-noto-cjk is not installed";
  FontSet japanese(test::system_fonts_for(CjkPreference::ja));
  FontSet chinese(test::system_fonts_for(CjkPreference::hans));
  // U+9AA8 is drawn differently in Japanese and in simplified Chinese.
  const auto ja = layout_text(japanese, "\u9AA8");
  const auto zh = layout_text(chinese, "\u9AA8");
  ASSERT_EQ(ja.size(), 1u);
  ASSERT_EQ(zh.size(), 1u);
  EXPECT_EQ(ja[0].face, 3u);
  EXPECT_EQ(zh[0].face, 3u);
  EXPECT_NE(ja[0].glyph, 0);
  EXPECT_NE(ja[0].glyph, zh[0].glyph);

  // Letters go back to the first face that has them; digits stay with the
  // ideographs' face, which has them.
  EXPECT_EQ(faces_of(layout_text(japanese, "\u4E2D\u6587abc")), (std::vector<std::uint64_t>{3, 3, 0, 0, 0}));
  EXPECT_EQ(faces_of(layout_text(japanese, "\u4E2D\u6587123")), (std::vector<std::uint64_t>(5, 3)));
  expect_left_to_right(layout_text(japanese, "\u4E2D\u6587abc 2024"));

  // Without the Japanese font the next fallback of the order draws it.
  std::vector<SystemFontFile> without_japanese = test::system_fonts_for(CjkPreference::ja);
  without_japanese[0].path = "/nonexistent/NotoSansCJK-Bold.ttc";
  FontSet fewer(std::move(without_japanese));
  EXPECT_EQ(faces_of(layout_text(fewer, "\u9AA8")), (std::vector<std::uint64_t>{4}));
}

// Scripts that neither the built-in faces nor the CJK faces have are drawn
// with real glyphs of Debian's Noto faces: no glyph 0 anywhere, each glyph in
// the face the letter rule picks, and each character in a face that has it.
TEST(LayoutText, OtherScriptsAreDrawnWithRealGlyphsOfTheBroadFaces) {
  const std::vector<SystemFontFile> files = test::system_fonts_for(CjkPreference::hans);
  for (const SystemFontFile& file : files)
    if (!std::filesystem::exists(file.path)) GTEST_SKIP() << file.path << " is not installed";
  FontSet fonts(files);
  const auto face_named = [&](std::string_view name) {
    for (std::size_t entry = 0; entry < files.size(); ++entry)
      if (files[entry].postscript_name == name) return std::uint64_t{kBuiltinFontCount + entry};
    ADD_FAILURE() << name << " is not in the fallback list";
    return std::uint64_t{0};
  };
  const struct {
    const char* text;
    std::set<std::string_view> faces;
  } cases[] = {
      // The CJK face has the basic Greek and Russian letters and comes first;
      // the tonos and the Ukrainian letters are Noto Sans's.
      {"\u0395\u03BB\u03BB\u03B7\u03BD\u03B9\u03BA\u03AC", {"NotoSansCJKsc-Bold", "NotoSans-Bold"}},
      {"\u0423\u043A\u0440\u0430\u0457\u043D\u0430 \u0457 \u0454 \u0490", {"NotoSansCJKsc-Bold", "NotoSans-Bold"}},
      {"\u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22", {"NotoSansThai-Bold"}},
      {"\u0939\u093F\u0928\u094D\u0926\u0940", {"NotoSansDevanagari-Bold"}},
      {"\u0540\u0561\u0575\u0565\u0580\u0565\u0576", {"NotoSansArmenian-Bold"}},
      {"\u10E5\u10D0\u10E0\u10D7\u10E3\u10DA\u10D8", {"NotoSansGeorgian-Bold"}},
      {"\u0E9E\u0EB2\u0EAA\u0EB2\u0EA5\u0EB2\u0EA7", {"NotoSansLao-Bold"}},
      {"\u09AC\u09BE\u0982\u09B2\u09BE", {"NotoSansBengali-Bold"}},
      {"\u0BA4\u0BAE\u0BBF\u0BB4\u0BCD", {"NotoSansTamil-Bold"}},
      // Symbols the CJK face lacks: peace sign, check mark, long arrow.
      {"\u262E\u2714\u27F6", {"NotoSansSymbols-Bold", "NotoSansSymbols2-Regular", "NotoSansMath-Regular"}},
      // Noto Sans Symbols2 has a camera, though no colour emoji face is here.
      {"\U0001F4F7", {"NotoSansSymbols2-Regular"}},
  };
  for (const auto& c : cases) {
    const std::vector<ShapedGlyph> glyphs = layout_text(fonts, c.text);
    ASSERT_FALSE(glyphs.empty()) << c.text;
    std::set<std::uint64_t> expected_faces, used_faces;
    for (std::string_view name : c.faces) expected_faces.insert(face_named(name));
    for (const ShapedGlyph& g : glyphs) {
      EXPECT_NE(g.glyph, 0) << c.text;
      used_faces.insert(g.face);
    }
    EXPECT_EQ(used_faces, expected_faces) << c.text;
    const std::optional<std::u32string> characters = utf8_decode(c.text);
    ASSERT_TRUE(characters) << c.text;
    for (char32_t ch : *characters) {
      if (ch == ' ') continue;
      const auto has = [&](std::uint64_t face) { return fonts.face_has_char(face, ch); };
      EXPECT_TRUE(std::any_of(used_faces.begin(), used_faces.end(), has))
          << c.text << " U+" << std::hex << std::uint32_t{ch};
    }
  }
}

}  // namespace
}  // namespace kestrova
