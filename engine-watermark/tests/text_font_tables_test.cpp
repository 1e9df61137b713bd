// The engine's own reading of font files: table directories, `cmap` lookups
// and limits, PostScript and family names, faces of collections.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine-watermark/tests/font_fixtures.h"
#include "engine-watermark/tests/test_files.h"
#include "engine-watermark/text/cmap.h"
#include "engine-watermark/text/face_coverage.h"
#include "engine-watermark/text/font_tables.h"
#include "engine-watermark/text/name_table.h"

namespace kestrova {
namespace {

using test::Bytes;
using test::cmap_table;
using test::format4;
using test::groups;
using test::name_table;
using test::utf16be;

// A format 12 subtable whose groups run far past the table.
Bytes overlong_groups() { return Bytes().u16(12).u16(0).u32(0).u32(0).u32(0x00FFFFFF); }

// One lookup in a hand-built `cmap`: the table, the character and the expected answer.
struct LookupCase {
  const char* name;
  Bytes cmap;
  char32_t c;
  bool mapped;
  // Compared only when `mapped` is true; the rows that expect no mapping put 0 here as a filler.
  std::uint32_t glyph;
};

// Subtables are tried in record order. One that lacks the character passes the search on, but one
// that is broken or of an unknown format stops it, even when a later subtable has the character.
// Formats 4 and 12 count up from the first glyph of the range: 'C' in A to Z starting at 10 gives
// 12, and 0x20005 in a group starting at 0x20000 with glyph 100 gives 105. Format 13 gives 77 to
// the whole group.
TEST(CmapLookup, FirstUnicodeSubtableThatMapsDecides) {
  const LookupCase cases[] = {
      {"format 4 segment", cmap_table({{3, 1, format4({{'A', 'Z', 10}})}}), 'C', true, 12},
      {"outside every segment", cmap_table({{3, 1, format4({{'A', 'Z', 10}})}}), 'a', false, 0},
      {"glyph 0 is still a mapping", cmap_table({{3, 1, format4({{'A', 'A', 0}})}}), 'A', true, 0},
      {"first of two", cmap_table({{0, 3, format4({{'A', 'A', 5}})}, {3, 1, format4({{'A', 'A', 9}})}}), 'A', true, 5},
      {"later subtable fills a gap",
       cmap_table({{0, 3, format4({{'a', 'z', 3}})}, {3, 10, groups(12, {{0x20000, 0x2A6DF, 100}})}}), 0x20005, true,
       105},
      {"Windows encoding 10 needs format 12 or 13", cmap_table({{3, 10, format4({{'A', 'A', 5}})}}), 'A', false, 0},
      {"Macintosh subtables do not count", cmap_table({{1, 0, format4({{'A', 'A', 5}})}}), 'A', false, 0},
      {"format 13 gives its group one glyph", cmap_table({{3, 10, groups(13, {{0x4E00, 0x9FFF, 77}})}}), 0x5000, true,
       77},
      {"a broken subtable ends the search", cmap_table({{0, 4, overlong_groups()}, {3, 1, format4({{'A', 'A', 5}})}}),
       'A', false, 0},
      {"an unknown format ends the search",
       cmap_table({{0, 3, Bytes().u16(8).u16(0)}, {3, 1, format4({{'A', 'A', 5}})}}), 'A', false, 0},
      {"variation sequences map nothing",
       cmap_table({{0, 5, Bytes().u16(14).u32(10).u32(0)}, {3, 1, format4({{'A', 'A', 5}})}}), 'A', true, 5},
      {"encoding records past the end", Bytes().u16(0).u16(3), 'A', false, 0},
      {"subtable offset past the end", Bytes().u16(0).u16(1).u16(3).u16(1).u32(400), 'A', false, 0},
      {"shorter than the header", Bytes().u16(0), 'A', false, 0},
  };
  for (const LookupCase& c : cases) {
    const CmapLookup lookup = cmap_lookup(c.cmap, c.c);
    EXPECT_EQ(lookup.mapped, c.mapped) << c.name;
    // A mapping to glyph 0 is still reported as mapped, so callers that need a drawable glyph must
    // test the glyph as well.
    if (c.mapped) {
      EXPECT_EQ(lookup.glyph, c.glyph) << c.name;
    }
  }
}

// Each refused table differs from an accepted one in a single respect, and most limits are tested
// on both sides, so a bound that is off by one fails a row.
TEST(CmapLimits, RefuseWhatTheCopyMustNotHold) {
  const Bytes ok = cmap_table({{3, 1, format4({{'A', 'Z', 1}})}});
  std::vector<test::Encoding> many(33, {3, 1, format4({{'A', 'Z', 1}})});
  Bytes offset_at_end = ok;
  // Byte 8 is the first record's subtable offset: 4 bytes of table header, then 2 of platform and
  // 2 of encoding. Pointing it at the last byte leaves no room for the 2-byte format number.
  offset_at_end.put_u32(8, static_cast<std::uint32_t>(ok.size() - 1));
  Bytes offset_last_two = ok;
  // Here the format number just fits, which is enough for this check.
  offset_last_two.put_u32(8, static_cast<std::uint32_t>(ok.size() - 2));
  // The groups all repeat one character, so the rows with 4096 and 4097 groups differ in the count
  // alone.
  std::vector<test::Range> groups_4096(4096, {0x4E00, 0x4E00, 1});
  std::vector<test::Range> groups_4097(4097, {0x4E00, 0x4E00, 1});
  Bytes format13_cut = ok;
  // Appends a bare format number 13 and points the record at it. The format can be read, but the
  // group count that must be checked against the limit lies past the end.
  format13_cut.u16(13);
  format13_cut.put_u32(8, static_cast<std::uint32_t>(format13_cut.size() - 2));
  Bytes huge = ok;
  // Growing the valid table to one byte over 4 MiB leaves its records intact, so size is the only
  // reason to refuse it.
  huge.resize(4 * 1024 * 1024 + 1);

  const struct {
    const char* name;
    Bytes cmap;
    bool within;
  } cases[] = {
      {"ordinary", ok, true},
      {"3 bytes", Bytes().u16(0).tag("x"), false},
      {"32 records", cmap_table(std::vector<test::Encoding>(32, {3, 1, format4({})})), true},
      {"33 records", cmap_table(many), false},
      {"offset at the last byte", offset_at_end, false},
      {"offset at the last two bytes", offset_last_two, true},
      {"format 13 with 4096 groups", cmap_table({{3, 10, groups(13, groups_4096)}}), true},
      {"format 13 with 4097 groups", cmap_table({{3, 10, groups(13, groups_4097)}}), false},
      {"format 13 header outside", format13_cut, false},
      {"over 4 MiB", huge, false},
  };
  for (const auto& c : cases) EXPECT_EQ(cmap_within_limits(c.cmap), c.within) << c.name;
}

// The first Unicode record with name ID 6 gets one try. If its text is not valid UTF-16, as with
// three bytes or a lone 0xD800, later Unicode records are not tried, and the Macintosh records are
// searched in order for one that is ASCII and not empty.
TEST(NameTable, PostScriptNameFromUnicodeThenMacintoshRecords) {
  const Bytes mac = Bytes().tag("MacName");
  const struct {
    const char* name;
    Bytes table;
    std::optional<std::string> expected;
  } cases[] = {
      {"Windows Unicode", name_table({{3, 1, 6, utf16be(u"Face-Bold")}}), "Face-Bold"},
      {"Unicode platform", name_table({{0, 3, 6, utf16be(u"Face-Bold")}}), "Face-Bold"},
      {"non-BMP by surrogates", name_table({{3, 1, 6, utf16be(u"F\U0001F600")}}), "F\xF0\x9F\x98\x80"},
      {"Windows encoding 10 is not looked at", name_table({{3, 10, 6, utf16be(u"Wide")}, {1, 0, 6, mac}}), "MacName"},
      {"odd length falls back to Macintosh", name_table({{3, 1, 6, Bytes().tag("abc")}, {1, 0, 6, mac}}), "MacName"},
      {"unpaired surrogate falls back", name_table({{3, 1, 6, Bytes().u16(0xD800).u16('a')}, {1, 0, 6, mac}}),
       "MacName"},
      {"only the first Unicode record is tried",
       name_table({{3, 1, 6, Bytes().tag("abc")}, {3, 1, 6, utf16be(u"Second")}}), std::nullopt},
      {"non-ASCII Macintosh skipped", name_table({{1, 0, 6, Bytes().tag("\xC3\xA9")}, {1, 0, 6, mac}}), "MacName"},
      {"empty Macintosh skipped", name_table({{1, 0, 6, Bytes()}, {1, 0, 6, mac}}), "MacName"},
      {"unknown platform ends the walk", name_table({{7, 0, 1, utf16be(u"x")}, {3, 1, 6, utf16be(u"Late")}}),
       std::nullopt},
      {"other name IDs are passed over", name_table({{3, 1, 4, utf16be(u"Full")}, {3, 1, 6, utf16be(u"PS")}}), "PS"},
      {"shorter than its header", Bytes().u16(0), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read_postscript_name(c.table), c.expected) << c.name;

  // A record whose text lies outside the table ends the walk.
  Bytes outside = name_table({{3, 1, 4, utf16be(u"Full")}, {3, 1, 6, utf16be(u"PS")}});
  // The name header takes 6 bytes and the string offset sits 10 bytes into a record. Setting its
  // high byte makes the offset at least 0x7F00, or 32512, far outside this table. The damaged
  // record has ID 4, which is not the one wanted, yet it still hides the good ID 6 record behind
  // it.
  outside[6 + 10] = 0x7F;  // first record's string offset
  EXPECT_EQ(read_postscript_name(outside), std::nullopt);
}

// Unlike the PostScript name, the family name has no Macintosh fallback: a table with only a
// Macintosh record gives none.
TEST(NameTable, FamilyNameIsTheFirstUnicodeRecord) {
  EXPECT_EQ(read_family_name(name_table({{1, 0, 1, Bytes().tag("Mac")}, {3, 1, 1, utf16be(u"Family")}})), "Family");
  EXPECT_EQ(read_family_name(name_table({{1, 0, 1, Bytes().tag("Mac")}})), std::nullopt);
  EXPECT_EQ(read_family_name(name_table({{3, 1, 1, Bytes().tag("odd")}})), std::nullopt);
}

// Builds a face with both tables that coverage reads. The family is the same for every face, so
// only the PostScript name tells them apart.
test::Face named_face(const std::u16string& postscript) {
  return {{"cmap", cmap_table({{3, 1, format4({{'A', 'Z', 1}})}})}, {"name", test::names(postscript, u"Family")}};
}

// Builds 65 faces so that the last, index 64, lies just past the search limit. Names match by
// exact case, and asking for no name selects face 0.
TEST(FindFaceByName, SearchesTheFirst64FacesOfACollection) {
  std::vector<test::Face> faces;
  for (int i = 0; i < 65; ++i) {
    const std::string name = "Face" + std::to_string(i);
    faces.push_back(named_face(std::u16string(name.begin(), name.end())));
  }
  const Bytes collection = test::font_file(faces, true);
  EXPECT_EQ(font_face_count(collection), 64u);
  EXPECT_EQ(find_face_by_name(collection, "Face0"), 0u);
  EXPECT_EQ(find_face_by_name(collection, "Face63"), 63u);
  EXPECT_EQ(find_face_by_name(collection, "Face64"), std::nullopt);
  EXPECT_EQ(find_face_by_name(collection, "face0"), std::nullopt);
  EXPECT_EQ(find_face_by_name(collection, std::nullopt), 0u);

  Bytes empty = collection;
  // Byte 8 of a collection header is the face count, after the 4-byte tag and 4-byte version. With
  // zero faces there is nothing to search, although the face data is still there.
  empty.put_u32(8, 0);
  EXPECT_EQ(find_face_by_name(empty, "Face0"), std::nullopt);

  // A face that does not parse is passed over.
  Bytes broken_first = test::font_file({named_face(u"Wanted"), named_face(u"Wanted")}, true);
  // Byte 12 is the first entry in the list of face offsets. Both faces have the wanted name, so
  // the answer 1 shows that face 0 was skipped but still counted in the index.
  broken_first.put_u32(12, 0xFFFFFF00);
  EXPECT_EQ(find_face_by_name(broken_first, "Wanted"), 1u);
}

TEST(FindFaceByName, ShortOrForeignFilesHaveOneFaceOrNone) {
  EXPECT_EQ(font_face_count(Bytes().tag("ttcf").u32(0x10000)), 1u);  // 8 bytes: not a collection
  EXPECT_EQ(find_face_by_name(Bytes().tag("ttcf").u32(0x10000), "X"), std::nullopt);
  EXPECT_EQ(find_face_by_name(Bytes().tag("wOFF").u32(0).u32(0), "X"), std::nullopt);
  EXPECT_FALSE(TableDirectory::parse(Bytes(), 0));
}

// The offset of the table record for `tag` in a single-face file.
std::size_t record_of(const Bytes& file, const std::string& tag) {
  // Table records start after the 12-byte font header and take 16 bytes each: tag, checksum,
  // offset at +8 and length at +12. The tests below patch those last two fields.
  for (std::size_t at = 12; at + 16 <= file.size(); at += 16)
    if (std::string(file.begin() + at, file.begin() + at + 4) == tag) return at;
  // Zero stands for a missing tag. It is the file header, so a caller that patched there would
  // damage the wrong bytes; pass only tags the file has.
  return 0;
}

TEST(FaceCoverage, TablesOutsideTheFileGiveNoCoverage) {
  const Bytes good = test::single_face(named_face(u"Face"));
  const std::optional<FaceCoverage> coverage = read_face_coverage(good, "Face");
  ASSERT_TRUE(coverage);
  EXPECT_EQ(coverage->family_name, "Family");
  EXPECT_EQ(coverage->face_index, 0u);
  EXPECT_TRUE(cmap_lookup(coverage->cmap, 'Q').mapped);

  for (const std::string tag : {"cmap", "name"}) {
    // The first length is chosen to overflow 32-bit sums: offset 44 plus 0xFFFFFFF0 would wrap to
    // 28 and look valid. The second does not wrap, but the table does not start at byte 0, so a
    // length equal to the file size runs past the end.
    for (const std::uint32_t length : {0xFFFFFFF0u, static_cast<std::uint32_t>(good.size())}) {
      Bytes bad = good;
      bad.put_u32(record_of(bad, tag) + 12, length);
      EXPECT_FALSE(read_face_coverage(bad, "Face")) << tag << " length " << length;
    }
    Bytes far = good;
    // The same trap from the offset side: 0xFFFFFFFC plus a length of 20 would wrap to 16.
    far.put_u32(record_of(far, tag) + 8, 0xFFFFFFFC);
    EXPECT_FALSE(read_face_coverage(far, "Face")) << tag << " offset";
  }
  // Without a wanted name the face is face 0 and needs no `name` table.
  Bytes no_name = good;
  // The damage that made the named lookup fail above now costs only the family name; the character
  // map stays usable.
  no_name.put_u32(record_of(no_name, "name") + 8, 0xFFFFFFFC);
  const auto unnamed = read_face_coverage(no_name, std::nullopt);
  ASSERT_TRUE(unnamed);
  EXPECT_EQ(unnamed->family_name, std::nullopt);
}

TEST(FaceCoverage, ReadsTheWantedFaceOfARealCollection) {
  if (!std::filesystem::exists(test::kNotoCjkBold)) GTEST_SKIP() << "fonts-noto-cjk is not installed";
  const std::vector<std::uint8_t> file = test::read_file(test::kNotoCjkBold);
  const std::optional<FaceCoverage> korean = read_face_coverage(file, "NotoSansCJKkr-Bold");
  ASSERT_TRUE(korean);
  EXPECT_EQ(korean->face_index, 1u);
  EXPECT_EQ(korean->family_name, "Noto Sans CJK KR");
  const CmapLookup han = cmap_lookup(korean->cmap, 0x4E00);
  EXPECT_TRUE(han.mapped);
  EXPECT_NE(han.glyph, 0u);
  // An unknown name gives no coverage. It must not fall back to face 0, which would draw with
  // another language's glyph shapes.
  EXPECT_FALSE(read_face_coverage(file, "NotoSansCJKxx-Bold"));
}

}  // namespace
}  // namespace kestrova
