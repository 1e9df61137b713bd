/*
 * Decides which attribute values, style declarations and style sheet rules may stay.
 * check_attribute_value passes a raw value or gives a reason to refuse it.
 * filter_style_declarations applies it to the whole text and then keeps the allowed declarations;
 * sanitize_style_sheet strips comments, splits the sheet into rules and hands each body to that
 * filter. filter_url_reference and style_declarations refuse nothing and only take a value apart;
 * what they return views the caller's text, which must stay alive.
 */
#include "engine-watermark/svg/svg_values.h"

#include <array>

#include "engine-watermark/svg/svg_names.h"
#include "engine-watermark/svg/svg_text.h"

namespace kestrova {
namespace {

constexpr std::size_t kMaxStyleSheetBytes = 65'536;

// Words that would make a renderer fetch something or run something.
constexpr std::array<std::string_view, 8> kForbiddenWords = {
    "javascript:", "data:", "expression(", "behavior:", "-moz-binding", "file:", "http:", "https:",
};

// Properties a style may not set even though an attribute of that name is
// allowed: geometry and identity belong to attributes only.
constexpr std::array<std::string_view, 7> kAttributeOnly = {"d", "id", "class", "style", "points", "viewBox", "transform"};
// Removed from style sheets because the layer counts read only attributes and style attributes,
// and would miss a layer that a sheet opens.
constexpr std::array<std::string_view, 5> kLayerDeclarations = {"mask", "opacity", "clip-path", "isolation",
                                                                "mix-blend-mode"};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& names, std::string_view name) {
  for (std::string_view n : names)
    if (n == name) return true;
  return false;
}

bool is_quote(char c) { return c == '\'' || c == '"'; }

// The text inside url( ... ): white space, then any quotes, then white
// space again come off both ends.
std::string_view url_target(std::string_view inside) {
  inside = trim_space(inside);
  while (!inside.empty() && is_quote(inside.front())) inside.remove_prefix(1);
  while (!inside.empty() && is_quote(inside.back())) inside.remove_suffix(1);
  return trim_space(inside);
}

// Characters such as ":", "[" and ">" are missing, so pseudo-classes, attribute selectors and
// child combinators refuse the sheet.
bool is_selector_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '#' ||
         c == '*' || c == ',' || c == '-' || c == '.' || c == '_';
}

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Words of the selector joined by single spaces; nothing when it holds a
// character outside the simple selectors a logo may use, or is empty.
std::optional<std::string> normalise_selector(std::string_view selector) {
  std::string out;
  std::size_t i = 0;
  while (i < selector.size()) {
    while (i < selector.size() && is_ascii_space(selector[i])) ++i;
    const std::size_t start = i;
    while (i < selector.size() && !is_ascii_space(selector[i])) ++i;
    // Only white space was left, so there is no further word.
    if (i == start) break;
    if (!out.empty()) out += ' ';
    out.append(selector.substr(start, i - start));
  }
  // Non-ASCII white space stays inside words and is refused with them.
  if (out.empty()) return std::nullopt;
  for (char c : out)
    if (!is_selector_char(c)) return std::nullopt;
  return out;
}

template <typename Visit>
void for_each_piece(std::string_view text, char separator, Visit visit) {
  // Text with n separators gives n + 1 pieces: "a;b;" visits a, b and an empty piece, and empty
  // text visits one empty piece. `visit` cannot stop the loop, so callers that refuse keep a flag
  // and skip the rest.
  for (;;) {
    const std::size_t cut = text.find(separator);
    visit(text.substr(0, cut));
    if (cut == std::string_view::npos) return;
    text.remove_prefix(cut + 1);
  }
}

}  // namespace

std::optional<std::string_view> check_attribute_value(std::string_view value) {
  for (char c : value) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and non-ASCII
    // text would be refused.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 && c != '\t' && c != '\n' && c != '\r') return "characters";
    // "@" starts at-rules such as @import, and a backslash starts a CSS escape, which could spell
    // a word that the searches below would not recognise.
    if (c == '<' || c == '>' || c == '@' || c == '\\') return "characters";
  }
  const std::string lower = ascii_lower(value);
  for (std::string_view word : kForbiddenWords)
    if (lower.find(word) != std::string::npos) return "reference";
  // Each url( must be closed and name a local id. In "url(#a) url(b)" the first passes, the search
  // resumes after its bracket, and the second is refused because b lacks the "#".
  for (std::size_t at = lower.find("url("); at != std::string::npos; at = lower.find("url(", at)) {
    const std::size_t open = at + 4;
    const std::size_t close = lower.find(')', open);
    if (close == std::string::npos) return "url";
    const std::string_view target = url_target(std::string_view(lower).substr(open, close - open));
    if (target.empty() || target[0] != '#' || !is_valid_svg_id(target.substr(1))) return "url";
    at = close + 1;
  }
  return std::nullopt;
}

std::vector<std::string_view> filter_url_reference(std::string_view value) {
  std::vector<std::string_view> ids;
  for (std::size_t at = value.find("url("); at != std::string_view::npos; at = value.find("url(", at)) {
    const std::size_t open = at + 4;
    const std::size_t close = value.find(')', open);
    // An unclosed url( ends the search, but the ids found before it are still returned.
    if (close == std::string_view::npos) break;
    const std::string_view target = url_target(value.substr(open, close - open));
    if (!target.empty() && target[0] == '#') ids.push_back(target.substr(1));
    at = close + 1;
  }
  return ids;
}

std::vector<StyleDeclaration> style_declarations(std::string_view text) {
  std::vector<StyleDeclaration> declarations;
  for_each_piece(text, ';', [&](std::string_view piece) {
    const std::size_t colon = piece.find(':');
    // A piece without a colon is skipped here, whereas filter_style_declarations refuses the text
    // for it. Repeated names all stay, in order, so a caller can let the last one win.
    if (colon == std::string_view::npos) return;
    declarations.push_back({trim_space(piece.substr(0, colon)), trim_space(piece.substr(colon + 1))});
  });
  return declarations;
}

OrErrorText<std::string> filter_style_declarations(std::string_view text, bool drop_layers) {
  if (std::optional<std::string_view> reason = check_attribute_value(text)) return ErrorText{std::string(*reason)};
  std::string kept;
  bool refused = false;
  for_each_piece(text, ';', [&](std::string_view piece) {
    piece = trim_space(piece);
    // Empty pieces, such as the one after a final semicolon, are no error.
    if (piece.empty() || refused) return;
    const std::size_t colon = piece.find(':');
    if (colon == std::string_view::npos) {
      refused = true;
      return;
    }
    const std::string_view name = trim_space(piece.substr(0, colon));
    const std::string_view value = trim_space(piece.substr(colon + 1));
    // A name outside the allow list is dropped without refusing the text. With fill and stroke
    // allowed, "fill:red; id:x; stroke:blue" becomes "fill:red;stroke:blue".
    if (!is_allowed_svg_attribute(name) || contains(kAttributeOnly, name)) return;
    if (drop_layers && contains(kLayerDeclarations, name)) return;
    if (!kept.empty()) kept += ';';
    kept.append(name).append(":").append(value);
  });
  if (refused) return ErrorText{"style"};
  return kept;
}

OrErrorText<std::string> sanitize_style_sheet(std::string_view text) {
  if (text.size() > kMaxStyleSheetBytes) return ErrorText{"style too long"};
  if (std::optional<std::string_view> reason = check_attribute_value(text)) return ErrorText{std::string(*reason)};

  // Taking a comment out can join two halves of a word that the check above saw apart;
  // filter_style_declarations checks each body again after the joining.
  std::string plain;
  for (std::size_t at = 0;;) {
    const std::size_t open = text.find("/*", at);
    if (open == std::string_view::npos) {
      plain.append(text.substr(at));
      break;
    }
    const std::size_t close = text.find("*/", open + 2);
    if (close == std::string_view::npos) return ErrorText{"style comment"};
    plain.append(text.substr(at, open - at));
    at = close + 2;
  }

  std::string sheet;
  std::optional<std::string> refusal;
  // Each piece should be a selector, "{" and a body. A last rule that lacks its "}" is accepted
  // and gets one in the output; trailing text without "{" refuses the sheet.
  for_each_piece(plain, '}', [&](std::string_view rule) {
    rule = trim_space(rule);
    if (rule.empty() || refusal) return;
    const std::size_t brace = rule.find('{');
    if (brace == std::string_view::npos) {
      refusal = "style rule";
      return;
    }
    const std::optional<std::string> selector = normalise_selector(rule.substr(0, brace));
    const std::string_view body = rule.substr(brace + 1);
    if (!selector || body.find('{') != std::string_view::npos) {
      refusal = "style rule";
      return;
    }
    OrErrorText<std::string> declarations = filter_style_declarations(body, true);
    if (!declarations) {
      refusal = std::move(declarations).error();
      return;
    }
    // A rule left with no declarations is omitted.
    if (declarations->empty()) return;
    sheet.append(*selector).append("{").append(*declarations).append("}");
  });
  if (refusal) return ErrorText{std::move(*refusal)};
  return sheet;
}

// Counts numbers that touch each other as path data allows. In "1.5.5-2e-3" the second point
// starts a new number, the minus ends it, the 2 starts another, and the minus after e belongs to
// the exponent, which gives 3.
std::size_t count_path_numbers(std::string_view data) {
  std::size_t count = 0;
  bool in_number = false;
  bool has_point = false;
  bool has_exponent = false;
  char previous = '\0';
  for (char c : data) {
    if (c >= '0' && c <= '9') {
      if (!in_number) {
        ++count;
        in_number = true;
        has_point = has_exponent = false;
      }
    } else if (c == '.') {
      // A number has at most one point, and none in its exponent, so any further point begins the
      // next number.
      if (!in_number || has_point || has_exponent) {
        ++count;
        in_number = true;
        has_exponent = false;
      }
      has_point = true;
    } else if ((c == 'e' || c == 'E') && in_number && !has_exponent) {
      has_exponent = true;
    } else if ((c == '+' || c == '-') && in_number && has_exponent && (previous == 'e' || previous == 'E')) {
      // the exponent's sign
    } else {
      // A separator, a command letter or a sign ends the number. A sign adds nothing itself; the
      // digit or point after it does.
      in_number = false;
    }
    previous = c;
  }
  return count;
}

}  // namespace kestrova
