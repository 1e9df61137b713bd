/*
 * Checks how parse_hidden_temp_name takes a hidden temporary file name apart. The form is a dot, a
 * prefix, the marker text, a stamp of eight lower-case hex digits, an optional tag behind a dash,
 * and the .tmp ending. One table holds names with the parts expected from them, the other names
 * that each break the form and must give no result.
 */
#include "engine-core/output_name.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kestrova {
namespace {

TEST(HiddenTempName, AcceptsTheNamesTheShellMakes) {
  struct Case {
    std::string name;
    std::string prefix;
    std::string stamp;
    std::optional<std::string> tag;
  };
  // The dot at the front is not part of the prefix, so "..hidden" gives ".hidden". Tags of 6, 7
  // and 10 characters pass here; 5 and 11 are refused below, which fixes both limits.
  const std::vector<Case> cases = {
      {".IMG_0001.kestrova-0a1b2c3d.tmp", "IMG_0001", "0a1b2c3d", std::nullopt},
      {".IMG_0001.kestrova-0a1b2c3d-ab12cd.tmp", "IMG_0001", "0a1b2c3d", "ab12cd"},
      {".IMG_0001.kestrova-0a1b2c3d-abcdefghij.tmp", "IMG_0001", "0a1b2c3d", "abcdefghij"},
      // The last marker counts, so a prefix may repeat the marker text.
      {".a.kestrova-x.kestrova-0a1b2c3d.tmp", "a.kestrova-x", "0a1b2c3d", std::nullopt},
      {".x.kestrova-ffffffff.tmp", "x", "ffffffff", std::nullopt},
      {"..hidden.kestrova-01234567.tmp", ".hidden", "01234567", std::nullopt},
      {".Ferienfoto Überblick.kestrova-01234567.tmp", "Ferienfoto Überblick", "01234567", std::nullopt},
      {".写真.kestrova-01234567-preview.tmp", "写真", "01234567", "preview"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<HiddenTempName> parts = parse_hidden_temp_name(c.name);
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->prefix, c.prefix);
    EXPECT_EQ(parts->stamp, c.stamp);
    // A name without a tag must give no value, which is not the same as an empty tag; a dash with
    // nothing behind it is refused.
    EXPECT_EQ(parts->tag, c.tag);
  }
}

TEST(HiddenTempName, RefusesEveryOtherName) {
  const std::vector<std::string> names = {
      "",
      ".",
      ".tmp",
      "..tmp",
      "IMG_0001.kestrova-0a1b2c3d.tmp",        // no leading dot
      "IMG_0001.jpg",
      ".kestrova-0a1b2c3d.tmp",                 // empty prefix
      ".IMG_0001.kestrova-0A1B2C3D.tmp",        // upper-case stamp
      ".IMG_0001.kestrova-0a1b2c3.tmp",         // 7-character stamp
      ".IMG_0001.kestrova-0a1b2c3d4.tmp",       // 9-character stamp
      ".IMG_0001.kestrova-0a1b2c3g.tmp",        // not hex
      ".IMG_0001.kestrova-0a1b2c3d-ab12c.tmp",  // 5-character tag
      ".IMG_0001.kestrova-0a1b2c3d-ab12cd3456a.tmp",  // 11-character tag
      ".IMG_0001.kestrova-0a1b2c3d-Ab12cd.tmp",       // upper-case tag
      ".IMG_0001.kestrova-0a1b2c3d-ab_2cd.tmp",
      ".IMG_0001.kestrova-0a1b2c3d-.tmp",             // empty tag
      ".IMG_0001.kestrova-0a1b2c3d-ab12cd-ef34gh.tmp",
      ".IMG:0001.kestrova-0a1b2c3d.tmp",
      ".IMG\n0001.kestrova-0a1b2c3d.tmp",
      ".IMG\r0001.kestrova-0a1b2c3d.tmp",
      ".IMG\u20280001.kestrova-0a1b2c3d.tmp",
      ".IMG\u20290001.kestrova-0a1b2c3d.tmp",
      ".IMG\xff" "0001.kestrova-0a1b2c3d.tmp",  // not UTF-8
      ".IMG_0001.kestrova-0a1b2c3d.TMP",
      ".IMG_0001.kestrova-0a1b2c3d.tmp.jpg",
      ".IMG_0001.KESTROVA-0a1b2c3d.tmp",
      ".IMG_0001-kestrova-0a1b2c3d.tmp",
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(parse_hidden_temp_name(name));
  }
}

}  // namespace
}  // namespace kestrova
