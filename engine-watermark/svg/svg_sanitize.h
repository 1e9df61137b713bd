// The SVG sanitiser: turns the bytes of a user's logo into a new,
// self-contained SVG text that holds only a small drawing subset, with every
// reference local and every value bounded. The engine renders, delivers and
// fingerprints this text, never the logo's own.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "engine-protocol/or_error_text.h"

namespace kestrova {

// The sanitised text, or the reason the logo is refused ("not UTF-8",
// "not XML", "element", ...).
OrErrorText<std::string> sanitize_svg_text(std::span<const std::uint8_t> bytes);

}  // namespace kestrova
