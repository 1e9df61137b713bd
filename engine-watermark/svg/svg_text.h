// Text rules shared by the SVG sanitiser and the render model: trimming,
// numbers, ids and escaping. Every text here is valid UTF-8 (the sanitiser
// refuses anything else before it parses).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrova {

// Without leading and trailing Unicode white space.
std::string_view trim_space(std::string_view text);

std::string ascii_lower(std::string_view text);

// A decimal number: optional sign, digits with an optional fraction (".5"
// and "5." both count), optional exponent; or the words inf, infinity and
// nan in any case, with an optional sign. Nothing else, not even white
// space, may surround it.
std::optional<double> parse_svg_number(std::string_view text);

// 1 to 256 bytes of ASCII letters and digits, "-", ".", ":", "_", Unicode
// alphabetic characters from U+00AA and Unicode numeric characters above
// U+00B1.
bool is_valid_svg_id(std::string_view id);

// Appends `text` with &, <, > and " written as entity references.
void escape_xml_text(std::string_view text, std::string& out);

}  // namespace kestrova
