/*
 * Takes a hidden temporary name apart from the outside in: first the lead and the end, then the
 * last marker, then the stamp and tag behind it. The first check that fails ends the parse with
 * nothing, so a caller never sees a half-filled result. The parts are views, usable only while the
 * caller's characters live.
 */
#include "engine-core/output_name.h"

#include <algorithm>
#include <string>

#include "engine-protocol/utf8.h"

namespace kestrova {
namespace {

constexpr std::string_view kLead = ".";
constexpr std::string_view kMarker = ".kestrova-";
constexpr std::string_view kEnd = ".tmp";
constexpr std::size_t kStampLength = 8;
constexpr std::size_t kMinTagLength = 6;
constexpr std::size_t kMaxTagLength = 10;

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool is_lower_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); }

// Names travel in logs and messages, where a line or paragraph break would
// split a line, and ":" reads as a folder separator to older file interfaces.
bool is_prefix_character(char32_t c) {
  return c != U':' && c != U'\n' && c != U'\r' && c != U'\u2028' && c != U'\u2029';
}

bool is_valid_prefix(std::string_view prefix) {
  if (prefix.empty()) return false;
  // Decoded first because U+2028 and U+2029 take three bytes each in UTF-8, so a byte-wise test
  // could not compare them.
  const std::optional<std::u32string> characters = utf8_decode(prefix);
  return characters && std::all_of(characters->begin(), characters->end(), is_prefix_character);
}

}  // namespace

std::optional<HiddenTempName> parse_hidden_temp_name(std::string_view name) {
  // The size test keeps lead and end from overlapping: ".tmp" passes both text tests, but its 4
  // bytes less 1 and 4 would wrap below.
  if (name.size() < kLead.size() + kEnd.size() || !name.starts_with(kLead) || !name.ends_with(kEnd))
    return std::nullopt;
  const std::string_view middle = name.substr(kLead.size(), name.size() - kLead.size() - kEnd.size());

  // The last marker counts, so a prefix may repeat the marker text.
  const std::size_t marker = middle.rfind(kMarker);
  if (marker == std::string_view::npos) return std::nullopt;
  HiddenTempName parts;
  parts.prefix = middle.substr(0, marker);
  if (!is_valid_prefix(parts.prefix)) return std::nullopt;

  const std::string_view rest = middle.substr(marker + kMarker.size());
  const std::size_t dash = rest.find('-');
  // Without a dash, npos takes in the whole rest as the stamp.
  parts.stamp = rest.substr(0, dash);
  if (parts.stamp.size() != kStampLength || !std::all_of(parts.stamp.begin(), parts.stamp.end(), is_lower_hex))
    return std::nullopt;
  // A dash must bring a tag: "0123abcd-" fails on length 0.
  if (dash != std::string_view::npos) {
    const std::string_view tag = rest.substr(dash + 1);
    if (tag.size() < kMinTagLength || tag.size() > kMaxTagLength ||
        !std::all_of(tag.begin(), tag.end(), is_lower_alnum))
      return std::nullopt;
    parts.tag = tag;
  }
  return parts;
}

}  // namespace kestrova
