/*
 * Holds the character-level rules that the other SVG code builds on. Trimming goes by whole code
 * points: first_char and last_char find a character's bytes by its UTF-8 continuation bytes, and
 * trim_space cuts that many off. Lower-casing changes ASCII letters only, so a lowered copy keeps
 * the byte length and positions of its source. Nothing here keeps state between calls.
 */
#include "engine-watermark/svg/svg_text.h"

#include <unicode/uchar.h>

#include <cmath>
#include <cstdlib>

#include "engine-protocol/utf8.h"

namespace kestrova {
namespace {

constexpr std::size_t kMaxIdBytes = 256;

bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The code point that starts at `text[0]` and its length; text is UTF-8.
char32_t first_char(std::string_view text, std::size_t& length) {
  length = 1;
  while (length < text.size() && is_continuation(text[length])) ++length;
  // Bytes that do not decode to exactly one character are treated as U+FFFD.
  const std::optional<std::u32string> c = utf8_decode(text.substr(0, length));
  return c && c->size() == 1 ? (*c)[0] : U'\uFFFD';
}

// `text` must not be empty, or size() - 1 wraps around. For a text that ends in the bytes C3 A9
// the loop steps back once and the length is 2.
char32_t last_char(std::string_view text, std::size_t& length) {
  std::size_t start = text.size() - 1;
  while (start > 0 && is_continuation(text[start])) --start;
  length = text.size() - start;
  std::size_t ignored = 0;
  return first_char(text.substr(start), ignored);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// `b` must already be in lower case, since only `a` is converted.
bool equals_ignoring_case(std::string_view a, std::string_view b) { return ascii_lower(a) == b; }

bool is_id_char(char32_t c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  if (c == '-' || c == '.' || c == ':' || c == '_') return true;
  const auto code = static_cast<UChar32>(c);
  if (c >= 0xAA && u_hasBinaryProperty(code, UCHAR_ALPHABETIC)) return true;
  // Admits numeric characters that are not alphabetic, such as the superscript two at U+00B2.
  if (c > 0xB1) {
    const int type = u_charType(code);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
  }
  return false;
}

}  // namespace

std::string_view trim_space(std::string_view text) {
  std::size_t length = 0;
  while (!text.empty() && is_unicode_space(first_char(text, length))) text.remove_prefix(length);
  while (!text.empty() && is_unicode_space(last_char(text, length))) text.remove_suffix(length);
  return text;
}

std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

std::optional<double> parse_svg_number(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    // Only one sign comes off, so the second sign in +-5 finds no digit and the text is refused.
    text.remove_prefix(1);
  }
  if (equals_ignoring_case(text, "inf") || equals_ignoring_case(text, "infinity"))
    return negative ? -HUGE_VAL : HUGE_VAL;
  if (equals_ignoring_case(text, "nan")) return std::nan("");

  std::size_t i = 0;
  // Counts digits on both sides of the point, so .5 and 5. pass while a lone point does not.
  std::size_t digits = 0;
  while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t exponent_start = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    if (i == exponent_start) return std::nullopt;
  }
  // Anything left over, as in 5px or 0x10, refuses the text; strtod by itself would stop early or
  // read hexadecimal.
  if (i != text.size()) return std::nullopt;

  // The syntax is checked above; strtod (in the C locale, which the engine
  // never changes) gives infinity past a double's range and 0 below it.
  const std::string digits_text(text);
  const double value = std::strtod(digits_text.c_str(), nullptr);
  return negative ? -value : value;
}

bool is_valid_svg_id(std::string_view id) {
  // The limit is in bytes, not characters: 128 two-byte letters fill it.
  if (id.empty() || id.size() > kMaxIdBytes) return false;
  const std::optional<std::u32string> chars = utf8_decode(id);
  if (!chars) return false;
  for (char32_t c : *chars)
    if (!is_id_char(c)) return false;
  return true;
}

void escape_xml_text(std::string_view text, std::string& out) {
  for (char c : text) {
    // Apostrophes are left alone, so an attribute value escaped here has to stand in double
    // quotes, as SvgWriter writes it.
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
}

}  // namespace kestrova
