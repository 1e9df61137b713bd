// The checks and rewrites the SVG sanitiser applies to attribute values,
// style declarations and style sheets. A refusal is a short reason text
// that the logo refusal carries to the shell.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine-protocol/or_error_text.h"

namespace kestrova {

// "characters" for control characters or any of < > @ \, "reference" for a
// scheme or script word, "url" for a url() that is unclosed or names
// anything but a local valid id.
std::optional<std::string_view> check_attribute_value(std::string_view value);

// The ids named by url(#id) references, in order.
std::vector<std::string_view> filter_url_reference(std::string_view value);

// The declarations of a style attribute or rule that a logo may keep,
// joined with ";". With `drop_layers`, the properties that open a layer
// (mask, opacity, clip-path, isolation, mix-blend-mode) go too.
OrErrorText<std::string> filter_style_declarations(std::string_view text, bool drop_layers);

// The text of a style element rewritten to plain rules of simple selectors,
// without comments and without any property that opens a layer.
OrErrorText<std::string> sanitize_style_sheet(std::string_view text);

// The numbers in path data or a points list, as a renderer would read them:
// "M10 20L-3.5.5e2" holds four.
std::size_t count_path_numbers(std::string_view data);

// Declarations of a style attribute split at ";" and the first ":", both
// sides trimmed; pieces without ":" are skipped.
struct StyleDeclaration {
  std::string_view name;
  std::string_view value;
};
std::vector<StyleDeclaration> style_declarations(std::string_view text);

}  // namespace kestrova
