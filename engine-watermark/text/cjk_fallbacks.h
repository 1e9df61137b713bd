// Which system fonts back the built-in faces: for Chinese, Japanese and
// Korean text, in an order set by the user's preferred languages, so that
// the fonts made for the user's own CJK language come first; then the broad
// faces for the other scripts and the symbols.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

enum class CjkPreference { hans, hant, ja, ko };

// The part each fallback font plays. Each CJK language has its own font; the
// broad role, which covers the other scripts and the common symbols, comes
// last.
enum class FallbackRole { simplified_chinese, traditional_chinese, japanese, korean, broad_unicode };

// Trims Unicode white space, lower-cases A to Z and turns "_" into "-".
std::string normalise_language(std::string_view language);

// By the first subtag of a normalised language: "zh" is traditional with a
// later "tw", "hk", "mo" or "hant" subtag; "yue" is traditional; nothing for
// other languages.
std::optional<CjkPreference> classify_language(std::string_view normalised);

// The first of the user's languages that names a CJK preference decides,
// simplified Chinese otherwise. Only the first 32 languages are looked at;
// one that is 64 bytes or longer, or not UTF-8, is skipped.
CjkPreference cjk_preference(std::span<const std::string> languages);

// The preference's own block of CJK fonts, then the broad font.
std::vector<FallbackRole> fallback_order(CjkPreference preference);

// The user's preferred languages on Linux: LANGUAGE split at ":", else the
// first set of LC_ALL, LC_MESSAGES and LANG, each without its ".codeset" and
// "@modifier"; "C" and "POSIX" name no language.
using EnvironmentLookup = std::function<const char*(const char*)>;
std::vector<std::string> preferred_languages(const EnvironmentLookup& getenv);

struct SystemFontFile {
  std::string path;
  std::optional<std::string> postscript_name;  // which face of the file; none takes face 0
};

// Where Debian's packages put the fonts of each role: one face for each CJK
// language; for the broad role no single Debian face covers as much, so it is
// a set of faces by script, tried in this order.
std::vector<SystemFontFile> system_font_files(FallbackRole role);

// The fallback list of this process: the preferred languages read once from
// the environment, each role mapped to its file.
std::vector<SystemFontFile> cjk_system_fonts_from_environment();

}  // namespace kestrova
