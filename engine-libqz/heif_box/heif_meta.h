// The HEIF structure of a HEIC file as the engine reads it before anything
// is decoded: the items, their properties, references and locations inside
// the top-level `meta` box. Written for untrusted files: every count is
// capped before anything is allocated for it, every size is bounded by its
// container, and an inconsistency refuses the file rather than guessing.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "engine-libqz/heif_box/box_reader.h"
#include "engine-protocol/expected.h"

namespace kestrova {

// Why a HEIC file cannot be planned or parsed.
enum class HeifRefusal : std::uint8_t {
  damaged = 0,
  kind = 1,        // a feature the engine does not take
  over_limit = 2,  // a decode cost that does not fit in 64 bits
  crop = 3,        // a clean aperture the engine does not take
};

template <typename T>
using HeifResult = Expected<T, HeifRefusal>;

// The most entries of each kind a file may hold.
inline constexpr std::size_t kHeifCountCap = 65'536;

struct HeifExtent {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;  // 0: to the end of the data
};

struct HeifLocation {
  std::uint8_t construction_method = 0;  // 0 file offset, 1 idat offset
  std::uint64_t base_offset = 0;
  std::vector<HeifExtent> extents;
};

struct HeifProperty {
  std::uint32_t type = 0;
  ByteView payload;  // inside the file buffer
};

struct HeifMeta {
  std::uint32_t primary_item = 0;
  std::map<std::uint32_t, std::uint32_t> items;  // id -> type (0 for infe versions 0 and 1)
  std::vector<HeifProperty> properties;          // property index i (from 1) is properties[i - 1]
  std::map<std::uint32_t, std::vector<std::uint16_t>> associations;
  std::map<std::uint32_t, std::vector<std::uint32_t>> references;  // dimg only
  std::map<std::uint32_t, HeifLocation> locations;
  std::optional<ByteView> idat;
  ByteView file;
  bool lenient = false;  // the bytes may be only the start of the file
  // Work allowance of the in-band parameter-set scan, shared by every item
  // one plan or one decodability check looks at.
  std::uint64_t nal_budget = 1'048'576;
};

// Strict: the whole file. Lenient: a prefix of it, as a probe reads; a box
// cut short at the end then ends the walk, and file extents are not checked.
// Refuses with damaged, or kind for a construction method past 1.
HeifResult<HeifMeta> parse_heif_meta(ByteView file, bool lenient);

// The payloads of the item's associated properties of `type`, in
// association order. Index 0 and indexes past the property list are ignored.
std::vector<ByteView> item_properties(const HeifMeta& meta, std::uint32_t item, std::uint32_t type);

// The payload of the child box of `type`, if there is one.
std::optional<ByteView> find_child(const std::map<std::uint32_t, ByteView>& children, std::uint32_t type);

// The bytes an extent of `location` names inside `data` (the file or the
// idat payload), with length 0 meaning up to the end of `data`; nothing when
// any of it lies outside `data` or the sums overflow.
std::optional<ByteView> extent_bytes(ByteView data, const HeifLocation& location, const HeifExtent& extent);

}  // namespace kestrova
