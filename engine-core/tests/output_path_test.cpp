/*
 * Checks how split_output_path turns an absolute path into the folders below the root and a file
 * name. Paths it accepts yield folders to be opened one after another, without empty or "." parts;
 * the others yield the reason for the first rule they break.
 */
#include "engine-core/output_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrova {
namespace {

// A name that passes the name rule, so a refused path that ends in it fails for another reason.
const std::string kTempName = ".IMG_0001.kestrova-0a1b2c3d.tmp";

TEST(SplitOutputPath, GivesTheFoldersBelowTheRootAndTheName) {
  struct Case {
    std::string path;
    std::vector<std::string> folders;
  };
  // Only a part that is exactly "." is dropped. Names that merely begin with dots, such as ".ana"
  // and "..b", are ordinary folders.
  const std::vector<Case> cases = {
      {"/" + kTempName, {}},
      {"/Users/ana/Pictures/" + kTempName, {"Users", "ana", "Pictures"}},
      // "." and repeated slashes pass the request checks and change nothing.
      {"/Users/./ana/." + std::string("/") + kTempName, {"Users", "ana"}},
      {"/./" + kTempName, {}},
      {"//Users///ana//" + kTempName, {"Users", "ana"}},
      {"/Users/.ana/..b/" + kTempName, {"Users", ".ana", "..b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Expected<OutputPath> split = split_output_path(c.path);
    ASSERT_TRUE(split) << split.error().message;
    EXPECT_EQ(split->folders, c.folders);
    EXPECT_EQ(split->name, kTempName);
  }
}

// The first rule broken decides the reason.
TEST(SplitOutputPath, RefusesWithTheFirstRuleBroken) {
  struct Case {
    std::string path;
    std::string reason;
  };
  // The name is judged before the folders: "/Users/../ana/IMG_0001.jpg" breaks two rules and
  // reports "name". The NUL is added as a one-character string because a literal would end there.
  const std::vector<Case> cases = {
      {"", "no file name"},
      {"/", "no file name"},
      {"/Users/ana/", "no file name"},
      {"/Users/ana/" + kTempName + "/", "no file name"},
      {"/Users/ana/" + kTempName + "/.", "no file name"},
      {"/Users/ana/..", "no file name"},
      {"/Users/ana/.IMG\xc3.kestrova-0a1b2c3d.tmp", "no file name"},
      {"/Users/ana/IMG_0001.jpg", "name"},
      {"/Users/ana/.kestrova-0a1b2c3d.tmp", "name"},
      {"/Users/../ana/IMG_0001.jpg", "name"},
      {"/Users/../ana/" + kTempName, "dot-dot"},
      {"/../" + kTempName, "dot-dot"},
      {kTempName, "no parent"},
      {"Users/ana/" + kTempName, "path form"},
      {"./" + kTempName, "path form"},
      {"/Users/a" + std::string(1, '\0') + "na/" + kTempName, "NUL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Expected<OutputPath> split = split_output_path(c.path);
    ASSERT_FALSE(split);
    EXPECT_EQ(split.error(), output_refused(c.reason));
  }
}

// A NUL in the name is refused only once the folders were opened, so the
// split lets it through.
TEST(SplitOutputPath, LeavesANulInTheNameToTheDelivery) {
  const std::string name = ".IMG" + std::string(1, '\0') + ".kestrova-0a1b2c3d.tmp";
  const Expected<OutputPath> split = split_output_path("/Users/" + name);
  ASSERT_TRUE(split);
  EXPECT_EQ(split->name, name);
}

}  // namespace
}  // namespace kestrova
