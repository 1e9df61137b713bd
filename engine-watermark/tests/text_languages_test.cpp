// The user's preferred languages and the order of the CJK fallback fonts
// they choose.
#include <gtest/gtest.h>

#include <map>

#include "engine-watermark/text/cjk_fallbacks.h"

namespace kestrova {
namespace {

using enum FallbackRole;

// The first subtag is compared whole, so zhx and jap match nothing. For zh, a later tw, hk, mo or
// hant selects traditional Chinese, and this wins over an explicit hans: zh-hans-tw is hant.
// Without any of them zh means simplified, while yue is traditional on its own.
TEST(ClassifyLanguage, FirstSubtagDecides) {
  const struct {
    const char* language;
    std::optional<CjkPreference> preference;
  } cases[] = {
      {"zh_TW", CjkPreference::hant},
      {"zh-Hant-CN", CjkPreference::hant},
      {"zh-Hans", CjkPreference::hans},
      {"zh", CjkPreference::hans},
      {"zh-CN", CjkPreference::hans},
      {"zh-hans-tw", CjkPreference::hant},
      {"zh-HK", CjkPreference::hant},
      {"zh-mo", CjkPreference::hant},
      {"yue-HK", CjkPreference::hant},
      {"yue", CjkPreference::hant},
      {"ja-JP", CjkPreference::ja},
      {"ja", CjkPreference::ja},
      {"ko-KR", CjkPreference::ko},
      {"en-US", std::nullopt},
      {"zhx", std::nullopt},
      {"jap", std::nullopt},
      {"", std::nullopt},
      {"tw-zh", std::nullopt},
      {" \u3000JA_jp\t", CjkPreference::ja},
  };
  // Normalising comes first: it turns zh_TW into zh-tw, the lower-case, hyphenated form that the
  // classifier is given.
  for (const auto& c : cases) EXPECT_EQ(classify_language(normalise_language(c.language)), c.preference) << c.language;
}

TEST(NormaliseLanguage, TrimsUnicodeSpaceAndLowersAsciiOnly) {
  EXPECT_EQ(normalise_language("\u2003 Zh_Hant_TW \u00A0"), "zh-hant-tw");
  EXPECT_EQ(normalise_language("\xC3\x89N"), "\xC3\x89n");  // É stays as it is
  EXPECT_EQ(normalise_language("  "), "");
}

// Languages without a preference are passed over, not taken as an answer. When none has one, or
// the list is empty, simplified Chinese is the default.
TEST(CjkPreference, FirstLanguageWithAPreferenceWins) {
  using Languages = std::vector<std::string>;
  EXPECT_EQ(cjk_preference(Languages{"en-US", "ja-JP"}), CjkPreference::ja);
  EXPECT_EQ(cjk_preference(Languages{"ko", "zh-TW"}), CjkPreference::ko);
  EXPECT_EQ(cjk_preference(Languages{"fr-FR", "de-DE"}), CjkPreference::hans);
  EXPECT_EQ(cjk_preference(Languages{}), CjkPreference::hans);

  // 64 bytes do not fit the platform's 64-byte buffer with its terminator.
  EXPECT_EQ(cjk_preference(Languages{"ja-" + std::string(61, 'x'), "ko"}), CjkPreference::ko);
  // 3 + 60 = 63 bytes, which with the terminator exactly fills the buffer.
  EXPECT_EQ(cjk_preference(Languages{"ja-" + std::string(60, 'x'), "ko"}), CjkPreference::ja);
  // The byte 0xFF occurs in no valid UTF-8 text. The entry is passed over and the next language
  // decides.
  EXPECT_EQ(cjk_preference(Languages{"ja\xFF", "ko"}), CjkPreference::ko);

  // Only the first 32 languages count: ja at index 32 is ignored, while at index 31 it decides.
  Languages many(32, "en");
  many.push_back("ja");
  EXPECT_EQ(cjk_preference(many), CjkPreference::hans);
  many[31] = "ja";
  EXPECT_EQ(cjk_preference(many), CjkPreference::ja);
}

// The preferred script's fonts come first and the broad font last. Traditional Chinese appears
// only when preferred, so that list has five roles and the others four.
TEST(FallbackOrder, PreferenceBlockThenTheBroadFont) {
  EXPECT_EQ(fallback_order(CjkPreference::hans), (std::vector{simplified_chinese, korean, japanese, broad_unicode}));
  EXPECT_EQ(fallback_order(CjkPreference::hant),
            (std::vector{traditional_chinese, korean, simplified_chinese, japanese, broad_unicode}));
  EXPECT_EQ(fallback_order(CjkPreference::ja), (std::vector{japanese, korean, simplified_chinese, broad_unicode}));
  EXPECT_EQ(fallback_order(CjkPreference::ko), (std::vector{korean, simplified_chinese, japanese, broad_unicode}));
}

// LANGUAGE is a colon-separated list that wins when it is not empty; otherwise LC_ALL or
// LC_MESSAGES comes before LANG. Encodings after a dot and modifiers after an at sign are cut off,
// and C and empty entries are dropped. An LC_ALL of POSIX gives no languages at all; LANG is not
// consulted behind it.
TEST(PreferredLanguages, FromTheLocaleEnvironment) {
  using Env = std::map<std::string, std::string>;
  const struct {
    Env env;
    std::vector<std::string> languages;
  } cases[] = {
      {{{"LANGUAGE", "ja_JP:en_US.UTF-8:ko"}, {"LANG", "de_DE"}}, {"ja_JP", "en_US", "ko"}},
      {{{"LANGUAGE", "C:sr@latin::fr"}}, {"sr", "fr"}},
      {{{"LANGUAGE", ""}, {"LC_ALL", "zh_TW.Big5"}, {"LANG", "ja_JP"}}, {"zh_TW"}},
      {{{"LC_MESSAGES", "ko_KR.UTF-8@euro"}, {"LANG", "ja_JP"}}, {"ko_KR"}},
      {{{"LANG", "C.UTF-8"}}, {}},
      {{{"LC_ALL", "POSIX"}, {"LANG", "ja_JP"}}, {}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    // Stands in for getenv: null means unset, which differs from a variable set to the empty
    // string. The pointers refer to strings in the case table, which outlives each call.
    const auto lookup = [&](const char* name) -> const char* {
      const auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    };
    EXPECT_EQ(preferred_languages(lookup), c.languages) << testing::PrintToString(c.env);
  }
}

}  // namespace
}  // namespace kestrova
