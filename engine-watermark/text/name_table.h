// Names read from a face's `name` table, for picking a face out of a
// collection and for telling two fallback fonts of one family apart.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kestrova {

// Name ID 6: the first Unicode-platform or Windows (encoding 0 or 1) record
// as UTF-16BE; when that is missing or does not decode, the first non-empty
// all-ASCII Macintosh record. UTF-8.
std::optional<std::string> read_postscript_name(std::span<const std::uint8_t> name_table);

// Name ID 1: the first Unicode-platform or Windows (encoding 0 or 1) record,
// as UTF-16BE; nothing when it is missing or does not decode. UTF-8.
std::optional<std::string> read_family_name(std::span<const std::uint8_t> name_table);

}  // namespace kestrova
