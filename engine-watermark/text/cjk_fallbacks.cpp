/*
 * Turns the user's language settings into an ordered list of font files. Environment values become
 * locale names, which are normalised and classified until one gives a CJK preference; that
 * preference orders the roles, and each role expands to its files. No state is kept between calls,
 * and the environment is reached through a passed-in function up to the last step, which supplies
 * the real one.
 */
#include "engine-watermark/text/cjk_fallbacks.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "engine-protocol/utf8.h"

namespace kestrova {
namespace {

constexpr std::size_t kMaxLanguages = 32;
constexpr std::size_t kMaxLanguageBytes = 63;

// The parts are views into text, which must outlive them. Empty parts are kept, so "a::b" gives
// "a", "" and "b", and an empty text gives one empty part: the result has at least one element.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    const std::size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

bool is_cjk_font(FallbackRole role) { return role != FallbackRole::broad_unicode; }

// Only the traditional block names all four CJK fonts; the others leave out the traditional one.
std::vector<FallbackRole> block_of(CjkPreference preference) {
  using enum FallbackRole;
  switch (preference) {
    case CjkPreference::hans:
      return {simplified_chinese, korean, japanese};
    case CjkPreference::hant:
      return {traditional_chinese, korean, simplified_chinese, japanese};
    case CjkPreference::ja:
      return {japanese, korean, simplified_chinese};
    case CjkPreference::ko:
      return {korean, simplified_chinese, japanese};
  }
  return {};
}

// A locale name without its codeset and modifier, or nothing for the
// POSIX locale and empty names.
std::optional<std::string> language_of_locale(std::string_view locale) {
  // An absent mark gives npos, which is larger than any position, so the minimum is the mark that
  // comes first. "zh_TW.UTF-8" is cut at 5 to "zh_TW", and a name with neither mark is kept whole.
  locale = locale.substr(0, std::min(locale.find('.'), locale.find('@')));
  if (locale.empty() || locale == "C" || locale == "POSIX") return std::nullopt;
  return std::string(locale);
}

}  // namespace

std::string normalise_language(std::string_view language) {
  const char* text = language.data();
  std::int32_t begin = 0;
  std::int32_t end = static_cast<std::int32_t>(language.size());
  while (begin < end) {
    std::int32_t next = begin;
    UChar32 c;
    U8_NEXT(text, next, end, c);
    // A negative c means ill-formed UTF-8, which ends the trimming and stays in the text. begin
    // moves only after the character is known to be white space.
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    begin = next;
  }
  while (end > begin) {
    std::int32_t previous = end;
    UChar32 c;
    // Steps back over one whole character, and not past begin, so a text of white space alone ends
    // up empty.
    U8_PREV(text, begin, previous, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = previous;
  }
  std::string out(language.substr(begin, end - begin));
  for (char& c : out) {
    // Only ASCII letters change, whatever the process locale. The bytes of longer UTF-8 sequences
    // are outside this range and pass through.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '_') c = '-';
  }
  return out;
}

std::optional<CjkPreference> classify_language(std::string_view normalised) {
  const std::vector<std::string_view> subtags = split(normalised, '-');
  const std::string_view first = subtags.front();
  if (first == "yue") return CjkPreference::hant;
  if (first == "ja") return CjkPreference::ja;
  if (first == "ko") return CjkPreference::ko;
  if (first != "zh") return std::nullopt;
  // The subtag may stand at any later place: "zh-hant-tw" matches at once, while "zh-cn" matches
  // nothing and falls through to simplified.
  for (std::size_t i = 1; i < subtags.size(); ++i) {
    const std::string_view s = subtags[i];
    if (s == "tw" || s == "hk" || s == "mo" || s == "hant") return CjkPreference::hant;
  }
  return CjkPreference::hans;
}

CjkPreference cjk_preference(std::span<const std::string> languages) {
  const std::size_t count = std::min(languages.size(), kMaxLanguages);
  for (const std::string& language : languages.first(count)) {
    // A skipped language still uses up one of the places looked at. The length is tested first, so
    // an overlong name is not decoded.
    if (language.size() > kMaxLanguageBytes || !utf8_decode(language)) continue;
    if (const auto preference = classify_language(normalise_language(language))) return *preference;
  }
  return CjkPreference::hans;
}

std::vector<FallbackRole> fallback_order(CjkPreference preference) {
  using enum FallbackRole;
  const FallbackRole default_order[] = {simplified_chinese, korean, japanese, broad_unicode};
  std::vector<FallbackRole> order;
  bool block_placed = false;
  // The first CJK role in the default order is replaced by the preference's whole block and the
  // later CJK roles are dropped, so no font is listed twice. For ja the result is japanese,
  // korean, simplified_chinese, broad_unicode.
  for (FallbackRole role : default_order) {
    if (!is_cjk_font(role)) {
      order.push_back(role);
    } else if (!block_placed) {
      const std::vector<FallbackRole> block = block_of(preference);
      order.insert(order.end(), block.begin(), block.end());
      block_placed = true;
    }
  }
  return order;
}

std::vector<std::string> preferred_languages(const EnvironmentLookup& getenv) {
  std::vector<std::string> languages;
  const char* list = getenv("LANGUAGE");
  // A LANGUAGE that is not empty decides alone: even when its entries name no language, the other
  // variables are not read.
  if (list != nullptr && *list != '\0') {
    for (std::string_view entry : split(list, ':'))
      if (auto language = language_of_locale(entry)) languages.push_back(std::move(*language));
    return languages;
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = getenv(name);
    if (value == nullptr || *value == '\0') continue;
    if (auto language = language_of_locale(value)) languages.push_back(std::move(*language));
    // The first variable with a value ends the search even when it names no language. With
    // LC_ALL=C and LANG=ja_JP the list stays empty, which later means simplified Chinese.
    break;
  }
  return languages;
}

std::vector<SystemFontFile> system_font_files(FallbackRole role) {
  // One collection holds a face for each CJK language.
  const std::string cjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc";
  switch (role) {
    case FallbackRole::simplified_chinese:
      // The PostScript name picks the face, so the order of faces inside the collection does not
      // matter.
      return {{cjk, "NotoSansCJKsc-Bold"}};
    case FallbackRole::traditional_chinese:
      return {{cjk, "NotoSansCJKtc-Bold"}};
    case FallbackRole::japanese:
      return {{cjk, "NotoSansCJKjp-Bold"}};
    case FallbackRole::korean:
      return {{cjk, "NotoSansCJKkr-Bold"}};
    case FallbackRole::broad_unicode:
      break;
  }
  // Bold like the built-in faces where the script has a Bold face. Noto Sans
  // comes first: it has Greek, all of Cyrillic, the punctuation, currency and
  // letter-like symbols. The script faces do not overlap in letters, so
  // their order only decides who draws the few shared marks. The symbol faces
  // come last: their arrows and operators are wanted only when no text face
  // has them.
  const std::string noto = "/usr/share/fonts/truetype/noto/";
  std::vector<SystemFontFile> files;
  // Each name serves both as the file's stem and as the PostScript name to look for, so an entry
  // must match the two.
  for (const char* name :
       {"NotoSans-Bold", "NotoSansArmenian-Bold", "NotoSansGeorgian-Bold", "NotoSansThai-Bold", "NotoSansLao-Bold",
        "NotoSansDevanagari-Bold", "NotoSansBengali-Bold", "NotoSansGurmukhi-Bold", "NotoSansGujarati-Bold",
        "NotoSansOriya-Bold", "NotoSansTamil-Bold", "NotoSansTelugu-Bold", "NotoSansKannada-Bold",
        "NotoSansMalayalam-Bold", "NotoSansSymbols-Bold", "NotoSansSymbols2-Regular", "NotoSansMath-Regular"})
    files.push_back({noto + name + ".ttf", name});
  return files;
}

std::vector<SystemFontFile> cjk_system_fonts_from_environment() {
  const std::vector<std::string> languages = preferred_languages([](const char* name) { return std::getenv(name); });
  std::vector<SystemFontFile> fonts;
  // Files keep the order of their roles. The simplified preference gives three CJK entries and
  // then the 17 broad ones.
  for (FallbackRole role : fallback_order(cjk_preference(languages))) {
    std::vector<SystemFontFile> files = system_font_files(role);
    fonts.insert(fonts.end(), std::make_move_iterator(files.begin()), std::make_move_iterator(files.end()));
  }
  return fonts;
}

}  // namespace kestrova
