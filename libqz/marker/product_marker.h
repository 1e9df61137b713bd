// The comment every JPEG the core writes carries: "Optimized by Kestrova",
// the core's version and the checksum of the output's luminance table. It
// lets a processed file be recognised and skipped.
#pragma once

#include <cstdint>
#include <string>

namespace qz {

extern const char* const KESTROVA_LONG_MARKER_TEXT;

// "0x" and eight lowercase hex digits.
std::string qz_crc_text(std::uint32_t crc);

// The marker's text (without its terminating zero): product, version, CRC text.
std::string qz_marker_text(const char* version, const std::string& crc_text);

// True when ZELK_REMOVE_COM_MARKER asks for outputs without the marker.
bool qz_marker_suppressed_by_env();

// 1 when a comment is the product marker. The NUL-terminated text is
// upper-cased in place; the checksum may only start before len - 10; crc is
// the checksum of the scanned file's table 0.
int qz_is_QZ_marker(char* text, int len, unsigned long crc);

}  // namespace qz
