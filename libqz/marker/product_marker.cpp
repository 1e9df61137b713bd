#include "libqz/marker/product_marker.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "libqz/core_log.h"

namespace qz {

const char* const KESTROVA_LONG_MARKER_TEXT = "Optimized by Kestrova";

std::string qz_crc_text(std::uint32_t crc) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%.8x", crc);
  return text;
}

std::string qz_marker_text(const char* version, const std::string& crc_text) {
  char text[246];
  std::snprintf(text, sizeof text, "%s %s %s", KESTROVA_LONG_MARKER_TEXT, version ? version : "",
                crc_text.c_str());
  return text;
}

bool qz_marker_suppressed_by_env() {
  const char* value = std::getenv("ZELK_REMOVE_COM_MARKER");
  qzlib_log_msg(kLogDebug, "ZELK_REMOVE_COM_MARKER=%s", value ? value : "(null)");
  return value && std::atoi(value) == 1;
}

namespace {

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// The checksum after "0X": at most eight digits, stopping at anything else.
unsigned long read_crc_digits(const char* text) {
  unsigned long value = 0;
  for (int i = 0; i < 8 && is_hex_digit(text[i]); ++i) {
    const char c = text[i];
    const int digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    value = value * 16 + static_cast<unsigned long>(digit);
  }
  return value;
}

// Other versions of the core wrote a short "cmp<version>q<type> <crc>" form;
// its version text holds three dots, so it splits into four parts at dots
// (empty parts do not count, as strtok skips them).
bool is_short_form(const char* text) {
  const char* start = std::strstr(text, "CMP");
  if (!start) return false;
  int parts = 0;
  bool in_part = false;
  for (const char* p = start; *p; ++p) {
    if (*p == '.') {
      in_part = false;
    } else if (!in_part) {
      in_part = true;
      ++parts;
    }
  }
  return parts == 4;
}

}  // namespace

int qz_is_QZ_marker(char* text, int len, unsigned long crc) {
  if (!text) return 0;
  for (char* p = text; *p; ++p)
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  if (std::strstr(text, "KESTROVA")) {
    const char* hex = std::strstr(text, "0X");
    if (!hex) return 1;
    if (hex - text <= static_cast<long>(len) - 10 && read_crc_digits(hex + 2) == crc) return 1;
  }
  return is_short_form(text) ? 1 : 0;
}

}  // namespace qz
