// The ordered faces: built-in faces always, system fallbacks read lazily,
// within the budget, and dropped quietly when missing or broken.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "engine-watermark/tests/font_fixtures.h"
#include "engine-watermark/tests/test_files.h"
#include "engine-watermark/text/builtin_fonts.h"
#include "engine-watermark/text/font_set.h"

namespace kestrova {
namespace {

using test::Bytes;

const std::string kNotoHebrew = "/usr/share/fonts/truetype/noto/NotoSansHebrew-Bold.ttf";

// A face with a `cmap` and names but no outlines: coverage reads it, the
// shaper does not.
Bytes coverage_only_font(const std::u16string& family, std::vector<test::Range> ranges) {
  return test::single_face({{"cmap", test::cmap_table({{3, 1, test::format4(std::move(ranges))}})},
                            {"name", test::names(u"Coverage-Only", family)}});
}

TEST(FontSet, BuiltinFacesComeFirst) {
  FontSet fonts({});
  ASSERT_EQ(fonts.face_count(), 3u);
  for (std::size_t face = 0; face < 3; ++face) {
    ASSERT_NE(fonts.shaping_face(face), nullptr);
    EXPECT_EQ(fonts.shaping_face(face)->units_per_em(), 1000);
  }
  EXPECT_EQ(fonts.shaping_face(3), nullptr);
  EXPECT_TRUE(fonts.face_has_char(0, 'A'));
  EXPECT_FALSE(fonts.face_has_char(0, 0x05D0));
  EXPECT_TRUE(fonts.face_has_char(1, 0x05D0));
  EXPECT_TRUE(fonts.face_has_char(2, 0x0628));
  EXPECT_FALSE(fonts.face_has_char(2, 0x4E00));
  EXPECT_FALSE(fonts.face_has_char(3, 'A'));
}

TEST(FontSet, MissingOrBrokenFallbacksAreOnlyLeftOut) {
  test::ScratchFolder folder;
  test::write_file(folder / "glyph0.ttf", coverage_only_font(u"Zero", {{0x4E00, 0x4E00, 0}, {0x4E01, 0x4E01, 5}}));
  test::write_file(folder / "garbage.ttf", std::vector<std::uint8_t>(100, 0xAB));
  FontSet fonts({{folder / "missing.ttf", "Missing"},
                 {folder.path().string(), std::nullopt},
                 {folder / "garbage.ttf", std::nullopt},
                 {folder / "glyph0.ttf", "Wrong-Name"},
                 {folder / "glyph0.ttf", "Coverage-Only"}});
  ASSERT_EQ(fonts.face_count(), 8u);
  for (std::size_t entry = 0; entry < 4; ++entry) {
    EXPECT_EQ(fonts.face_coverage(entry), nullptr) << entry;
    EXPECT_EQ(fonts.shaping_face(3 + entry), nullptr) << entry;
    EXPECT_FALSE(fonts.face_has_char(3 + entry, 0x4E01)) << entry;
  }
  // Readable for its characters, but glyph 0 is no glyph, and a face the
  // shaper cannot parse draws nothing.
  ASSERT_NE(fonts.face_coverage(4), nullptr);
  EXPECT_FALSE(fonts.face_has_char(7, 0x4E00));
  EXPECT_FALSE(fonts.face_has_char(7, 0x4E01));
  EXPECT_EQ(fonts.shaping_face(7), nullptr);
}

TEST(FontSet, ASecondFileOfOneFamilyAddsNothing) {
  test::ScratchFolder folder;
  test::write_file(folder / "a.ttf", coverage_only_font(u"Same", {{'A', 'Z', 1}}));
  test::write_file(folder / "b.ttf", coverage_only_font(u"Same", {{'a', 'z', 1}}));
  test::write_file(folder / "c.ttf", coverage_only_font(u"Other", {{'a', 'z', 1}}));
  FontSet fonts({{folder / "a.ttf", std::nullopt}, {folder / "b.ttf", std::nullopt}, {folder / "c.ttf", std::nullopt}});
  ASSERT_NE(fonts.face_coverage(0), nullptr);
  EXPECT_EQ(fonts.face_coverage(1), nullptr);
  ASSERT_NE(fonts.face_coverage(2), nullptr);
  EXPECT_EQ(fonts.face_coverage(2)->family_name, "Other");
}

TEST(FontSet, OverBudgetIsTriedAgainLater) {
  if (!std::filesystem::exists(kNotoHebrew)) GTEST_SKIP() << "fonts-noto-core is not installed";
  const std::uint64_t size = std::filesystem::file_size(kNotoHebrew);
  FontBudget budget(size + 1000);
  FontSet fonts({{kNotoHebrew, "NotoSansHebrew-Bold"}}, budget);

  ASSERT_TRUE(budget.reserve(1001));  // someone else holds part of the budget
  EXPECT_EQ(fonts.face_coverage(0), nullptr);
  budget.release(1001);
  ASSERT_NE(fonts.face_coverage(0), nullptr);
  EXPECT_EQ(budget.held(), 0u);  // the coverage keeps a copy of the `cmap` only

  ASSERT_TRUE(budget.reserve(1001));
  EXPECT_FALSE(fonts.face_has_char(3, 0x05D0));
  budget.release(1001);
  EXPECT_TRUE(fonts.face_has_char(3, 0x05D0));
  ASSERT_NE(fonts.shaping_face(3), nullptr);
  EXPECT_EQ(budget.held(), size);  // a loaded face keeps its file
}

TEST(FontSet, TextTheBuiltinFacesCoverNeverTouchesTheDisk) {
  test::ScratchFolder folder;
  const std::string late = folder / "late.ttf";
  FontSet fonts({{late, std::nullopt}});
  for (char32_t c : U"Hello, world 2024 \u05E9\u05DC\u05D5\u05DD \u0633\u0644\u0627\u0645")
    EXPECT_NE(fonts.face_has_char(0, c) || fonts.face_has_char(1, c) || fonts.face_has_char(2, c), false);
  // Had the fallback been read above, its missing file would have made it
  // unavailable for good.
  test::write_file(late, coverage_only_font(u"Late", {{0x4E00, 0x4E00, 1}}));
  EXPECT_NE(fonts.face_coverage(0), nullptr);
}

TEST(FontSet, DebianCjkFontsInTheOrderOfTheLanguage) {
  if (!std::filesystem::exists(test::kNotoCjkBold)) GTEST_SKIP() << "fonts-noto-cjk is not installed";
  const struct {
    CjkPreference preference;
    std::uint32_t face_index;  // in the collection: jp, kr, sc, tc
  } cases[] = {{CjkPreference::ja, 0}, {CjkPreference::ko, 1}, {CjkPreference::hans, 2}, {CjkPreference::hant, 3}};
  for (const auto& c : cases) {
    FontSet fonts(test::system_fonts_for(c.preference));
    EXPECT_TRUE(fonts.face_has_char(3, 0x9AA8));
    ASSERT_NE(fonts.face_coverage(0), nullptr);
    EXPECT_EQ(fonts.face_coverage(0)->face_index, c.face_index);
    EXPECT_NE(fonts.shaping_face(3), nullptr);
  }
}

// The broad role: Debian's Noto faces by script after the CJK faces, each
// found by its PostScript name, each its own family (a second file of one
// family would be dropped), each with the characters it is there for.
TEST(FontSet, BroadFacesFollowTheCjkFacesAndCoverTheirScripts) {
  const std::vector<SystemFontFile> files = test::system_fonts_for(CjkPreference::hans);
  ASSERT_GE(files.size(), 4u);
  const std::size_t first_broad = 3;  // after the three CJK faces
  for (std::size_t entry = first_broad; entry < files.size(); ++entry)
    if (!std::filesystem::exists(files[entry].path)) GTEST_SKIP() << files[entry].path << " is not installed";
  const struct {
    const char* postscript_name;
    std::u32string characters;
  } cases[] = {
      {"NotoSans-Bold", U"\u03AC\u03CE\u1F00\u0457\u0454\u0490\u0491\u0462\u20B4\u2116\uFFFD"},
      {"NotoSansArmenian-Bold", U"\u0540\u0561\u0575\u0587"},
      {"NotoSansGeorgian-Bold", U"\u10E5\u10D0\u10E0\u10D7\u10A0"},
      {"NotoSansThai-Bold", U"\u0E20\u0E32\u0E29\u0E44\u0E17\u0E22\u0E31"},
      {"NotoSansLao-Bold", U"\u0E9E\u0EB2\u0EAA"},
      {"NotoSansDevanagari-Bold", U"\u0939\u093F\u0928\u094D\u0926\u0940"},
      {"NotoSansBengali-Bold", U"\u09AC\u09BE\u0982"},
      {"NotoSansTamil-Bold", U"\u0BA4\u0BAE\u0BBF\u0BB4"},
      {"NotoSansSymbols-Bold", U"\u262E\u269B\u263A\u2460"},
      {"NotoSansSymbols2-Regular", U"\u2714\u2B50\u2708\u2622\u25B2"},
      {"NotoSansMath-Regular", U"\u21A2\u2254\u27F6\u2200"},
  };
  FontSet fonts(files);
  std::set<std::string> families;
  for (std::size_t entry = first_broad; entry < files.size(); ++entry) {
    const FaceCoverage* coverage = fonts.face_coverage(entry);
    ASSERT_NE(coverage, nullptr) << files[entry].path;
    ASSERT_TRUE(coverage->family_name) << files[entry].path;
    EXPECT_TRUE(families.insert(*coverage->family_name).second) << *coverage->family_name;
    EXPECT_NE(fonts.shaping_face(kBuiltinFontCount + entry), nullptr) << files[entry].path;
  }
  for (const auto& c : cases) {
    const auto at = std::find_if(files.begin(), files.end(),
                                 [&](const SystemFontFile& f) { return f.postscript_name == c.postscript_name; });
    ASSERT_NE(at, files.end()) << c.postscript_name;
    const std::size_t face = kBuiltinFontCount + static_cast<std::size_t>(at - files.begin());
    EXPECT_GE(face, kBuiltinFontCount + first_broad) << c.postscript_name;
    for (char32_t ch : c.characters)
      EXPECT_TRUE(fonts.face_has_char(face, ch)) << c.postscript_name << " U+" << std::hex << std::uint32_t{ch};
  }
}

}  // namespace
}  // namespace kestrova
