/*
 * Reads one name out of a raw name table as UTF-8. first_record() walks the records and returns
 * the first that the caller's predicate accepts; is_unicode_record() picks those to be read as
 * UTF-16BE, which decode_utf16be() converts through ICU. PostScript names get a second pass over
 * Macintosh records, family names do not. The result is a copy, independent of the table's bytes.
 */
#include "engine-watermark/text/name_table.h"

#include <unicode/ustring.h>

#include <functional>

#include "engine-watermark/big_endian.h"

namespace kestrova {
namespace {

constexpr std::uint16_t kPlatformUnicode = 0;
constexpr std::uint16_t kPlatformMacintosh = 1;
constexpr std::uint16_t kPlatformWindows = 3;
constexpr std::uint16_t kFamilyNameId = 1;
constexpr std::uint16_t kPostScriptNameId = 6;

struct NameRecord {
  std::uint16_t platform;
  std::uint16_t encoding;
  std::uint16_t name_id;
  std::span<const std::uint8_t> text;
};

// The first record, in table order, that the predicate accepts. The walk
// ends early at a record of an unknown platform or whose text lies outside
// the table: what follows it is not trusted.
std::optional<NameRecord> first_record(std::span<const std::uint8_t> table,
                                       const std::function<bool(const NameRecord&)>& wanted) {
  const BigEndianBytes bytes(table);
  if (!bytes.has(0, 6)) return std::nullopt;
  const std::uint16_t count = bytes.u16(2);
  const std::uint16_t strings = bytes.u16(4);
  for (std::uint64_t i = 0; i < count; ++i) {
    // Records of 12 bytes follow the 6-byte header, so record 2 starts at 6 + 24 = 30.
    const std::uint64_t at = 6 + 12 * i;
    if (!bytes.has(at, 12)) return std::nullopt;
    const std::uint16_t platform = bytes.u16(at);
    // The text's offset counts from the string storage, whose own offset counts from the table's
    // start; the sum is 64-bit, so two large 16-bit offsets cannot wrap.
    const std::optional<std::span<const std::uint8_t>> text =
        bytes.sub(std::uint64_t{strings} + bytes.u16(at + 10), bytes.u16(at + 8));
    if (platform > 4 || !text) return std::nullopt;
    const NameRecord record{platform, bytes.u16(at + 2), bytes.u16(at + 6), *text};
    if (wanted(record)) return record;
  }
  return std::nullopt;
}

bool is_unicode_record(const NameRecord& r, std::uint16_t name_id) {
  return r.name_id == name_id &&
         (r.platform == kPlatformUnicode || (r.platform == kPlatformWindows && r.encoding <= 1));
}

// UTF-16BE to UTF-8; nothing for an odd length or an unpaired surrogate.
std::optional<std::string> decode_utf16be(std::span<const std::uint8_t> text) {
  if (text.size() % 2 != 0) return std::nullopt;
  const BigEndianBytes bytes(text);
  std::u16string units(text.size() / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) units[i] = static_cast<char16_t>(bytes.u16(2 * i));
  // Three bytes per unit suffice: a lone unit needs at most three, and a surrogate pair, two
  // units, needs four. ICU's warning for a completely filled buffer without a terminator does not
  // count as a failure below.
  std::string out(units.size() * 3, '\0');
  std::int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<std::int32_t>(out.size()), &length, units.data(),
              static_cast<std::int32_t>(units.size()), &status);
  if (U_FAILURE(status)) return std::nullopt;
  out.resize(static_cast<std::size_t>(length));
  return out;
}

std::optional<std::string> read_unicode_name(std::span<const std::uint8_t> table, std::uint16_t name_id) {
  // Only the first match is tried: if it does not decode, later Unicode records are not consulted.
  const auto record = first_record(table, [&](const NameRecord& r) { return is_unicode_record(r, name_id); });
  if (!record) return std::nullopt;
  return decode_utf16be(record->text);
}

}  // namespace

std::optional<std::string> read_postscript_name(std::span<const std::uint8_t> name_table) {
  if (auto name = read_unicode_name(name_table, kPostScriptNameId)) return name;
  const auto record = first_record(name_table, [](const NameRecord& r) {
    if (r.name_id != kPostScriptNameId || r.platform != kPlatformMacintosh || r.text.empty()) return false;
    // ASCII bytes are already valid UTF-8, so such a name can be returned without looking at the
    // record's encoding.
    for (std::uint8_t b : r.text)
      if (b >= 0x80) return false;
    return true;
  });
  if (!record) return std::nullopt;
  return std::string(record->text.begin(), record->text.end());
}

std::optional<std::string> read_family_name(std::span<const std::uint8_t> name_table) {
  return read_unicode_name(name_table, kFamilyNameId);
}

}  // namespace kestrova
