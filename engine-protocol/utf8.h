// Small UTF-8 helpers for limits counted in bytes or characters.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova {

// The longest prefix of at most max_bytes bytes that does not end inside a
// multi-byte character.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

// The Unicode scalar values of the text, or nothing when it is not valid UTF-8.
std::optional<std::u32string> utf8_decode(std::string_view text);

// Unicode's White_Space property.
bool is_unicode_space(char32_t c);

}  // namespace kestrova
