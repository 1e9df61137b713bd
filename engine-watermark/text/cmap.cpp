/*
 * Looks characters up directly in the big-endian bytes of a `cmap` table, without building an
 * index. The lookup walks the encoding records in file order and hands each Unicode subtable to
 * the reader for its format, until one maps the character or proves broken. Readers check that a
 * range lies inside the table before they read from it. A separate check bounds the table's size
 * and group counts.
 */
#include "engine-watermark/text/cmap.h"

#include "engine-watermark/big_endian.h"

namespace kestrova {
namespace {

constexpr std::uint16_t kPlatformUnicode = 0;
constexpr std::uint16_t kPlatformWindows = 3;
constexpr std::size_t kMaxCmapBytes = 4 * 1024 * 1024;
constexpr std::uint16_t kMaxEncodingRecords = 32;
constexpr std::uint32_t kMaxFormat13Groups = 4096;

// What one subtable says about a character.
enum class Answer { not_mapped, mapped, broken };

struct SubtableAnswer {
  Answer answer;
  std::uint32_t glyph = 0;
};

constexpr SubtableAnswer kNotMapped{Answer::not_mapped};
constexpr SubtableAnswer kBroken{Answer::broken};

SubtableAnswer mapped(std::uint32_t glyph) { return {Answer::mapped, glyph}; }

// Segment arrays are bounded by the end of the cmap table rather than by the
// subtable's own length field, which fonts with large glyph arrays overflow.
SubtableAnswer lookup_format4(const BigEndianBytes& t, std::uint64_t at, char32_t c) {
  if (!t.has(at, 14)) return kBroken;
  // The field holds twice the number of segments.
  const std::uint32_t segments = t.u16(at + 6) / 2;
  const std::uint64_t ends = at + 14;
  const std::uint64_t starts = ends + 2 * std::uint64_t{segments} + 2;
  const std::uint64_t deltas = starts + 2 * std::uint64_t{segments};
  const std::uint64_t range_offsets = deltas + 2 * std::uint64_t{segments};
  // Four arrays of 2 bytes per segment, with 2 bytes of padding after the first. For two segments
  // and at = 0, the ends start at 14, the starts at 20, the deltas at 24 and the range offsets at
  // 28, and the 18 bytes checked here reach 32.
  if (!t.has(ends, 8 * std::uint64_t{segments} + 2)) return kBroken;
  // This comes after the size checks, so a cut-off subtable is broken for every character, not
  // just for those it could map.
  if (c > 0xFFFF) return kNotMapped;
  // The first segment whose end is at or above c.
  std::uint32_t lo = 0, hi = segments;
  while (lo < hi) {
    const std::uint32_t mid = lo + (hi - lo) / 2;
    if (t.u16(ends + 2 * mid) < c)
      lo = mid + 1;
    else
      hi = mid;
  }
  // The search looked only at segment ends, so c may still lie in the gap before this segment.
  if (lo == segments || t.u16(starts + 2 * lo) > c) return kNotMapped;
  const std::uint16_t delta = t.u16(deltas + 2 * lo);
  const std::uint16_t range_offset = t.u16(range_offsets + 2 * lo);
  // The sum wraps at 16 bits, which lets a delta act as a negative number: 0x41 + 0xFFC6 =
  // 0x10007, which gives glyph 7.
  if (range_offset == 0) return mapped((c + delta) & 0xFFFF);
  // A range offset counts from its own place in the array. In the layout above, segment 0 with
  // offset 4 and start 0x41 puts the glyph of 0x43 at 28 + 4 + 2 * 2 = 36.
  const std::uint64_t slot = range_offsets + 2 * lo + range_offset + 2 * (c - t.u16(starts + 2 * lo));
  // A slot outside the table counts as glyph 0, not as broken, so the search ends here with the
  // character mapped.
  if (!t.has(slot, 2)) return mapped(0);
  const std::uint16_t glyph = t.u16(slot);
  // Glyph 0 means a missing glyph, so the delta must not turn it into a real one.
  return mapped(glyph == 0 ? 0 : (glyph + delta) & 0xFFFF);
}

// Formats 12 and 13: groups of (first char, last char, glyph), sorted.
SubtableAnswer lookup_groups(const BigEndianBytes& t, std::uint64_t at, char32_t c, bool one_glyph_per_group) {
  if (!t.has(at, 16)) return kBroken;
  const std::uint32_t count = t.u32(at + 12);
  const std::uint64_t groups = at + 16;
  // The product is taken in 64 bits, since a 32-bit count times 12 could wrap and pass the check.
  if (!t.has(groups, 12 * std::uint64_t{count})) return kBroken;
  std::uint32_t lo = 0, hi = count;
  while (lo < hi) {
    const std::uint32_t mid = lo + (hi - lo) / 2;
    if (t.u32(groups + 12 * std::uint64_t{mid} + 4) < c)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo == count) return kNotMapped;
  const std::uint64_t group = groups + 12 * std::uint64_t{lo};
  const std::uint32_t first = t.u32(group);
  if (first > c) return kNotMapped;
  const std::uint32_t glyph = t.u32(group + 8);
  // For a group from 0x4E00 with glyph 100, the character 0x4E02 gets 102 in format 12 and 100 in
  // format 13.
  return mapped(one_glyph_per_group ? glyph : glyph + (c - first));
}

// Formats 6 and 10: one glyph per character of a contiguous range.
SubtableAnswer lookup_trimmed(const BigEndianBytes& t, std::uint64_t glyphs, std::uint32_t first, std::uint32_t count,
                              char32_t c) {
  if (!t.has(glyphs, 2 * std::uint64_t{count})) return kBroken;
  // The first test keeps the subtraction from wrapping, and comparing the difference avoids the
  // sum first + count, which could overflow. With first 32 and count 95, 126 is the last character
  // mapped.
  if (c < first || c - first >= count) return kNotMapped;
  return mapped(t.u16(glyphs + 2 * std::uint64_t{c - first}));
}

SubtableAnswer lookup_subtable(const BigEndianBytes& t, std::uint64_t at, char32_t c) {
  switch (t.u16(at)) {
    case 0:
      if (!t.has(at + 6, 256)) return kBroken;
      return c < 256 ? mapped(t.u8(at + 6 + c)) : kNotMapped;
    case 4:
      return lookup_format4(t, at, c);
    case 6:
      if (!t.has(at, 10)) return kBroken;
      return lookup_trimmed(t, at + 10, t.u16(at + 6), t.u16(at + 8), c);
    case 10:
      if (!t.has(at, 20)) return kBroken;
      return lookup_trimmed(t, at + 20, t.u32(at + 12), t.u32(at + 16), c);
    case 12:
      return lookup_groups(t, at, c, false);
    case 13:
      return lookup_groups(t, at, c, true);
    case 14:
      return kNotMapped;  // variation sequences: maps no character on its own
    default:
      return kBroken;
  }
}

bool is_unicode_subtable(std::uint16_t platform, std::uint16_t encoding, std::uint16_t format) {
  if (platform == kPlatformUnicode) return true;
  if (platform != kPlatformWindows) return false;
  // Encoding 10 in another format is passed over here; if it reached the format switch it could
  // end the whole search.
  return encoding == 1 || (encoding == 10 && (format == 12 || format == 13));
}

}  // namespace

CmapLookup cmap_lookup(std::span<const std::uint8_t> cmap, char32_t c) {
  const BigEndianBytes t(cmap);
  if (!t.has(0, 4)) return {};
  const std::uint16_t records = t.u16(2);
  if (!t.has(4, 8 * std::uint64_t{records})) return {};
  for (std::uint64_t i = 0; i < records; ++i) {
    const std::uint64_t record = 4 + 8 * i;
    const std::uint32_t offset = t.u32(record + 4);
    // Checked before the platform is looked at, so a bad offset ends the search even in a record
    // that would be skipped.
    if (!t.has(offset, 2)) return {};
    if (!is_unicode_subtable(t.u16(record), t.u16(record + 2), t.u16(offset))) continue;
    const SubtableAnswer answer = lookup_subtable(t, offset, c);
    if (answer.answer == Answer::broken) return {};
    if (answer.answer == Answer::mapped) return {true, answer.glyph};
  }
  return {};
}

bool cmap_within_limits(std::span<const std::uint8_t> cmap) {
  const BigEndianBytes t(cmap);
  // At least 4 bytes are needed to read the record count, and they also keep the size minus 2
  // below from wrapping.
  if (cmap.size() < 4 || cmap.size() > kMaxCmapBytes) return false;
  const std::uint16_t records = t.u16(2);
  if (records > kMaxEncodingRecords || !t.has(4, 8 * std::uint64_t{records})) return false;
  for (std::uint64_t i = 0; i < records; ++i) {
    const std::uint32_t offset = t.u32(4 + 8 * i + 4);
    if (offset > cmap.size() - 2) return false;
    if (t.u16(offset) == 13 && (!t.has(offset, 16) || t.u32(offset + 12) > kMaxFormat13Groups)) return false;
  }
  return true;
}

}  // namespace kestrova
