// Reading system font files within the per-file limit and the shared budget.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine-watermark/tests/test_files.h"
#include "engine-watermark/text/font_file.h"

namespace kestrova {
namespace {

// Growing an empty file sets its size without writing the contents, so files around the limit need
// no buffer of that size in the test.
void make_sparse(const std::string& path, std::uint64_t size) {
  test::write_file(path, {});
  std::filesystem::resize_file(path, size);
}

TEST(LoadFontFile, RefusesWhatIsNotARegularFileWithinTheLimit) {
  test::ScratchFolder folder;
  FontBudget budget(FontBudget::kProcessLimit);
  make_sparse(folder / "over", kMaxFontFileBytes + 1);
  std::filesystem::create_directory(folder / "folder");
  for (const std::string name : {"missing", "folder", "over"}) {
    auto file = load_font_file(folder / name, budget);
    ASSERT_FALSE(file) << name;
    EXPECT_EQ(file.error(), FontFileFailure::unreadable) << name;
  }
  // Refused loads must leave nothing reserved, or repeated failures would use up the budget.
  EXPECT_EQ(budget.held(), 0u);

  make_sparse(folder / "limit", kMaxFontFileBytes);
  auto at_limit = load_font_file(folder / "limit", budget);
  ASSERT_TRUE(at_limit);
  EXPECT_EQ(at_limit->bytes().size(), kMaxFontFileBytes);
}

// With a limit of 100, a takes 60. Then c is refused because 60 + 41 = 101, while b fits because
// 60 + 40 = 100. The refusal must leave the 60 untouched.
TEST(LoadFontFile, HoldsItsShareOfTheBudgetUntilDropped) {
  test::ScratchFolder folder;
  test::write_file(folder / "a", std::vector<std::uint8_t>(60, 1));
  test::write_file(folder / "b", std::vector<std::uint8_t>(40, 2));
  test::write_file(folder / "c", std::vector<std::uint8_t>(41, 3));
  FontBudget budget(100);
  {
    auto a = load_font_file(folder / "a", budget);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->bytes()[59], 1);
    EXPECT_EQ(budget.held(), 60u);

    auto c = load_font_file(folder / "c", budget);
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error(), FontFileFailure::over_budget);
    EXPECT_EQ(budget.held(), 60u);

    auto b = load_font_file(folder / "b", budget);  // exactly fills the budget
    ASSERT_TRUE(b);
    EXPECT_EQ(budget.held(), 100u);
    // Moving hands over b's share without reserving it twice. The moved-from file is also
    // destroyed at the end of the block, so it must not release the 40 bytes again.
    FontFile moved(std::move(*b));
    EXPECT_EQ(budget.held(), 100u);
  }
  EXPECT_EQ(budget.held(), 0u);
  // The same file that was over budget loads once the others are gone, so that failure is not
  // permanent.
  EXPECT_TRUE(load_font_file(folder / "c", budget));
}

}  // namespace
}  // namespace kestrova
