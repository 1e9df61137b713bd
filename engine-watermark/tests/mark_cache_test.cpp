/*
 * Checks the key that names a mark, the values a cache lookup must match, and the order in which a
 * full cache drops its entries. The marks are empty objects compared by pointer, so a hit means
 * that the same object came back, whatever it would draw. The key and the cache are tested apart:
 * the cache tests pass plain strings as keys.
 */
#include "engine-watermark/mark_cache.h"

#include <gtest/gtest.h>

namespace kestrova {
namespace {

WatermarkOptions text(std::string t, WatermarkColor c = WatermarkColor::white) {
  return WatermarkOptions{TextMark{std::move(t), c}, 20, 50, {}};
}

WatermarkOptions logo(LogoFormat format) {
  return WatermarkOptions{LogoMark{FileTarget{"/l"}, format, std::string(64, 'a')}, 20, 50, {}};
}

std::shared_ptr<const Mark> a_mark() { return std::make_shared<const Mark>(); }

TEST(MarkKey, NamesWhatIsDrawnExactly) {
  EXPECT_EQ(mark_key(text("Hello", WatermarkColor::black)), "t:Black:Hello");
  EXPECT_EQ(mark_key(text("Hello")), "t:White:Hello");
  EXPECT_NE(mark_key(text("Hello ")), mark_key(text("Hello")));
  // The format is not part of what is drawn.
  EXPECT_EQ(mark_key(logo(LogoFormat::png)), mark_key(logo(LogoFormat::svg)));
  EXPECT_EQ(mark_key(logo(LogoFormat::png)), "l:" + std::string(64, 'a'));
}

TEST(MarkCache, MatchesKeyDisplayedSizeAndSize) {
  MarkCache cache;
  const auto mark = a_mark();
  cache.insert_mark("t:White:Hi", 4000, 3000, 20, mark);
  EXPECT_EQ(cache.lookup_mark("t:White:Hi", 4000, 3000, 20), mark);
  EXPECT_EQ(cache.lookup_mark("t:Black:Hi", 4000, 3000, 20), nullptr);
  EXPECT_EQ(cache.lookup_mark("t:White:Hi", 4032, 3000, 20), nullptr);
  EXPECT_EQ(cache.lookup_mark("t:White:Hi", 4000, 3000, 21), nullptr);
  // A lower image of the same width may need a lower mark.
  EXPECT_EQ(cache.lookup_mark("t:White:Hi", 4000, 600, 20), nullptr);
}

TEST(MarkCache, EvictsTheOldestInsertedEvenWhenItIsUsedMost) {
  MarkCache cache;
  const auto first = a_mark();
  cache.insert_mark("k0", 100, 80, 10, first);
  // These fifteen inserts bring the cache to 16 entries with k0. Looking up k0 in each round would
  // keep it alive if use counted, so its loss below shows that insertion order decides.
  for (int i = 1; i < 16; ++i) {
    cache.insert_mark("k" + std::to_string(i), 100, 80, 10, a_mark());
    EXPECT_EQ(cache.lookup_mark("k0", 100, 80, 10), first);
  }
  // The 17th entry pushes out k0 alone, so k1 must still be found.
  cache.insert_mark("k16", 100, 80, 10, a_mark());
  EXPECT_EQ(cache.size_for_tests(), 16u);
  EXPECT_EQ(cache.lookup_mark("k0", 100, 80, 10), nullptr);
  EXPECT_NE(cache.lookup_mark("k1", 100, 80, 10), nullptr);
  // A mark handed out stays valid after the cache dropped it.
  EXPECT_EQ(first.use_count(), 1);
}

}  // namespace
}  // namespace kestrova
