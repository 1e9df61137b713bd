// Small font files made in memory, for the cases real fonts do not show:
// tables outside the file, broken `cmap` and `name` tables, collections of
// many faces.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine-watermark/tests/byte_builder.h"

namespace kestrova::test {

using Table = std::pair<std::string, Bytes>;
using Face = std::vector<Table>;

// A single face, or a "ttcf" collection of faces; each face's tables follow
// its directory, 4-byte aligned.
inline Bytes font_file(const std::vector<Face>& faces, bool collection) {
  Bytes out;
  std::vector<std::size_t> face_slots;
  if (collection) {
    out.tag("ttcf").u32(0x00010000).u32(static_cast<std::uint32_t>(faces.size()));
    for (std::size_t i = 0; i < faces.size(); ++i) {
      face_slots.push_back(out.size());
      out.u32(0);
    }
  }
  for (std::size_t f = 0; f < faces.size(); ++f) {
    if (collection) out.put_u32(face_slots[f], static_cast<std::uint32_t>(out.size()));
    const Face& face = faces[f];
    out.u32(0x00010000).u16(static_cast<std::uint32_t>(face.size())).u16(0).u16(0).u16(0);
    std::vector<std::size_t> record_offsets;
    for (const Table& t : face) {
      out.tag(t.first).u32(0);
      record_offsets.push_back(out.size());
      out.u32(0).u32(static_cast<std::uint32_t>(t.second.size()));
    }
    for (std::size_t i = 0; i < face.size(); ++i) {
      while (out.size() % 4 != 0) out.push_back(0);
      out.put_u32(record_offsets[i], static_cast<std::uint32_t>(out.size()));
      out.append(face[i].second);
    }
  }
  return out;
}

inline Bytes single_face(const Face& face) { return font_file({face}, false); }

inline Bytes utf16be(const std::u16string& text) {
  Bytes b;
  for (char16_t c : text) b.u16(c);
  return b;
}

struct NameRecord {
  std::uint16_t platform, encoding, name_id;
  Bytes text;
};

inline Bytes name_table(const std::vector<NameRecord>& records) {
  Bytes out;
  const std::uint32_t strings = 6 + 12 * static_cast<std::uint32_t>(records.size());
  out.u16(0).u16(static_cast<std::uint32_t>(records.size())).u16(strings);
  Bytes text;
  for (const NameRecord& r : records) {
    out.u16(r.platform).u16(r.encoding).u16(0).u16(r.name_id);
    out.u16(static_cast<std::uint32_t>(r.text.size())).u16(static_cast<std::uint32_t>(text.size()));
    text.append(r.text);
  }
  return out.append(text);
}

// A Windows Unicode name table with a PostScript and a family name.
inline Bytes names(const std::u16string& postscript, const std::u16string& family) {
  return name_table({{3, 1, 6, utf16be(postscript)}, {3, 1, 1, utf16be(family)}});
}

struct Range {
  std::uint32_t first, last, glyph;  // glyph of `first`; the rest follow on
};

// Format 4 with direct deltas, closed by the 0xFFFF segment.
inline Bytes format4(std::vector<Range> ranges) {
  ranges.push_back({0xFFFF, 0xFFFF, 0});
  const std::uint32_t n = static_cast<std::uint32_t>(ranges.size());
  Bytes out;
  out.u16(4).u16(16 + 8 * n).u16(0).u16(2 * n).u16(0).u16(0).u16(0);
  for (const Range& r : ranges) out.u16(r.last);
  out.u16(0);
  for (const Range& r : ranges) out.u16(r.first);
  for (const Range& r : ranges) out.u16((r.glyph - r.first) & 0xFFFF);
  for (std::uint32_t i = 0; i < n; ++i) out.u16(0);
  return out;
}

// Format 12, or 13 (every character of a group gets the group's glyph).
inline Bytes groups(std::uint16_t format, const std::vector<Range>& ranges) {
  Bytes out;
  out.u16(format).u16(0).u32(16 + 12 * static_cast<std::uint32_t>(ranges.size())).u32(0);
  out.u32(static_cast<std::uint32_t>(ranges.size()));
  for (const Range& r : ranges) out.u32(r.first).u32(r.last).u32(r.glyph);
  return out;
}

struct Encoding {
  std::uint16_t platform, encoding;
  Bytes subtable;
};

inline Bytes cmap_table(const std::vector<Encoding>& encodings) {
  Bytes out;
  out.u16(0).u16(static_cast<std::uint32_t>(encodings.size()));
  std::uint32_t offset = 4 + 8 * static_cast<std::uint32_t>(encodings.size());
  for (const Encoding& e : encodings) {
    out.u16(e.platform).u16(e.encoding).u32(offset);
    offset += static_cast<std::uint32_t>(e.subtable.size());
  }
  for (const Encoding& e : encodings) out.append(e.subtable);
  return out;
}

}  // namespace kestrova::test
