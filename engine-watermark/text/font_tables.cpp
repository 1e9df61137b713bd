/*
 * Finds the tables of one face in raw font bytes, checking each position before reading there.
 * parse() locates the face's header, directly or through a collection's offset list, makes sure
 * the header and record array lie inside the file, and copies the records. table() then searches
 * those copies and bounds-checks the match. The directory keeps only a view of the file, so the
 * bytes must outlive it and the spans it returns.
 */
#include "engine-watermark/text/font_tables.h"

#include <algorithm>

#include "engine-watermark/big_endian.h"

namespace kestrova {
namespace {

constexpr std::uint32_t kMaxCollectionFaces = 64;
constexpr std::size_t kOffsetTableSize = 12;
constexpr std::size_t kTableRecordSize = 16;

// Packs four characters with the first in the highest byte, to compare with tags read by u32; the
// tag must hold at least four characters.
std::uint32_t tag_value(std::string_view tag) {
  return std::uint32_t{static_cast<std::uint8_t>(tag[0])} << 24 |
         std::uint32_t{static_cast<std::uint8_t>(tag[1])} << 16 |
         std::uint32_t{static_cast<std::uint8_t>(tag[2])} << 8 | static_cast<std::uint8_t>(tag[3]);
}

bool is_collection(const BigEndianBytes& file) { return file.size() >= 12 && file.tag_at(0, "ttcf"); }

// Where the face's offset table starts, or nothing.
std::optional<std::uint64_t> face_offset(const BigEndianBytes& file, std::uint32_t face_index) {
  if (!is_collection(file)) {
    if (face_index != 0) return std::nullopt;
    return 0;
  }
  if (face_index >= std::min(file.u32(8), kMaxCollectionFaces)) return std::nullopt;
  // The offset list follows the 12-byte header, four bytes per face: face 2 has its entry at 12 +
  // 8 = 20.
  const std::uint64_t entry = 12 + 4 * std::uint64_t{face_index};
  if (!file.has(entry, 4)) return std::nullopt;
  return file.u32(entry);
}

}  // namespace

std::uint32_t font_face_count(std::span<const std::uint8_t> file) {
  const BigEndianBytes bytes(file);
  if (!is_collection(bytes)) return 1;
  return std::min(bytes.u32(8), kMaxCollectionFaces);
}

std::optional<TableDirectory> TableDirectory::parse(std::span<const std::uint8_t> file, std::uint32_t face_index) {
  const BigEndianBytes bytes(file);
  const std::optional<std::uint64_t> start = face_offset(bytes, face_index);
  if (!start || !bytes.has(*start, kOffsetTableSize)) return std::nullopt;
  const std::uint32_t version = bytes.u32(*start);
  if (version != 0x00010000 && version != tag_value("OTTO") && version != tag_value("true")) return std::nullopt;
  const std::uint16_t count = bytes.u16(*start + 4);
  const std::uint64_t records = *start + kOffsetTableSize;
  if (!bytes.has(records, kTableRecordSize * std::uint64_t{count})) return std::nullopt;

  TableDirectory directory;
  directory.file_ = file;
  directory.records_.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t at = records + kTableRecordSize * i;
    // The word at +4 is skipped. Offsets and lengths are stored unchecked, so a bad record costs
    // only its own table.
    directory.records_.push_back(Record{bytes.u32(at), bytes.u32(at + 8), bytes.u32(at + 12)});
  }
  return directory;
}

std::optional<std::span<const std::uint8_t>> TableDirectory::table(std::string_view tag) const {
  const std::uint32_t wanted = tag_value(tag);
  for (const Record& r : records_)
    if (r.tag == wanted) return BigEndianBytes(file_).sub(r.offset, r.length);
  return std::nullopt;
}

}  // namespace kestrova
