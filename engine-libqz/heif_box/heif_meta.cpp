/*
 * Turns the nested boxes of a HEIC file into one HeifMeta. A single walker steps through the boxes
 * at every level and hands them to small readers, which fill the shared structure and stop at the
 * first refusal. The children of the meta box are collected before they are read, so their order
 * in the file does not matter. Payloads are kept as views into the caller's buffer, which must
 * therefore outlive the result.
 */
#include "engine-libqz/heif_box/heif_meta.h"

#include <algorithm>
#include <array>

namespace kestrova {
namespace {

using Refused = std::optional<HeifRefusal>;

// An empty Refused means success, so a reader can hand the result of an inner walk straight back.
constexpr Refused kDamaged = HeifRefusal::damaged;

struct Box {
  std::uint32_t type = 0;
  ByteView payload;
};

// What a box that claims more bytes than its container holds means: damage,
// or, for the top level of a file read only in part, the end of what is there.
enum class Overrun { refuse, stop };

// Calls `each` for every box in `data` in order, until it refuses. A box of
// size 0 runs to the end of `data`; size 1 takes a 64-bit size after the type.
template <typename Each>
Refused walk_boxes(ByteView data, Overrun overrun, Each&& each) {
  std::size_t at = 0;
  while (at < data.size()) {
    const std::size_t left = data.size() - at;
    // The two 32-bit reads below are dereferenced unchecked and rely on these eight bytes being
    // there.
    if (left < 8) return kDamaged;
    BoxReader header(data.subspan(at));
    std::uint64_t size = *header.u32();
    const std::uint32_t type = *header.u32();
    if (size == 1) {
      const std::optional<std::uint64_t> large = header.u64();
      if (!large) return overrun == Overrun::stop ? Refused{} : kDamaged;
      size = *large;
    } else if (size == 0) {
      size = left;
    }
    // This is 8 for a plain header and 16 with the 64-bit size. The stated size includes the
    // header, so a plain box of size 24 has 16 bytes of payload.
    const std::size_t header_size = header.position();
    // Besides keeping the payload length from wrapping, this makes every step advance by at least
    // eight bytes, so the walk ends.
    if (size < header_size) return kDamaged;
    // Comparing with what is left, not adding to `at`, keeps a huge 64-bit size from overflowing.
    if (size > left) return overrun == Overrun::stop ? Refused{} : kDamaged;
    if (Refused refused = each(Box{type, data.subspan(at + header_size, size - header_size)})) return refused;
    at += size;
  }
  return std::nullopt;
}

// Version and flags of a full box; nothing when the payload is shorter.
struct FullBox {
  std::uint8_t version = 0;
  std::uint32_t flags = 0;
};

std::optional<FullBox> read_full_box(BoxReader& reader) {
  const std::optional<std::uint32_t> word = reader.u32();
  if (!word) return std::nullopt;
  // The top byte is the version and the other three are the flags: 0x02000001 gives version 2 and
  // flags 1.
  return FullBox{std::uint8_t(*word >> 24), *word & 0xFFFFFF};
}

Refused read_pitm(ByteView payload, HeifMeta& meta) {
  BoxReader reader(payload);
  const std::optional<FullBox> box = read_full_box(reader);
  if (!box) return kDamaged;
  // Version 0 stores a 16-bit item id, later ones a 32-bit id.
  const std::optional<std::uint64_t> id = reader.number(box->version == 0 ? 2 : 4);
  if (!id) return kDamaged;
  meta.primary_item = static_cast<std::uint32_t>(*id);
  return std::nullopt;
}

Refused read_infe(ByteView payload, HeifMeta& meta) {
  BoxReader reader(payload);
  const std::optional<FullBox> box = read_full_box(reader);
  if (!box) return kDamaged;
  std::optional<std::uint64_t> id;
  // It starts as 0, not empty, so that versions 0 and 1, where no type is read, pass the check
  // below with type 0.
  std::optional<std::uint32_t> type = 0;
  switch (box->version) {
    case 0:
    case 1: id = reader.u16(); break;
    case 2:
    case 3:
      id = reader.number(box->version == 2 ? 2 : 4);
      if (!reader.skip(2)) return kDamaged;  // protection index
      type = reader.u32();
      break;
    default: return kDamaged;
  }
  if (!id || !type) return kDamaged;
  const auto item = static_cast<std::uint32_t>(*id);
  // A repeated id is refused, since two entries could give one item different types. The size is
  // tested before the insertion, so the map stops at the cap.
  if (meta.items.contains(item) || meta.items.size() >= kHeifCountCap) return kDamaged;
  meta.items.emplace(item, *type);
  return std::nullopt;
}

Refused read_iinf(ByteView payload, HeifMeta& meta) {
  BoxReader reader(payload);
  const std::optional<FullBox> box = read_full_box(reader);
  // The entry count is not trusted: the child boxes say how many there are.
  if (!box || !reader.skip(box->version == 0 ? 2 : 4)) return kDamaged;
  // Children other than infe are skipped, not refused.
  return walk_boxes(reader.rest(), Overrun::refuse, [&](const Box& child) -> Refused {
    return child.type == fourcc("infe") ? read_infe(child.payload, meta) : std::nullopt;
  });
}

// Stores property indexes without resolving them, because the property list may not have been read
// yet. The function may run several times for one file, once for each ipma box.
Refused read_ipma(ByteView payload, HeifMeta& meta) {
  BoxReader reader(payload);
  const std::optional<FullBox> box = read_full_box(reader);
  if (!box) return kDamaged;
  const std::size_t id_size = box->version == 0 ? 2 : 4;
  // Flag bit 0 selects two-byte entries. With the high bit masked off, 0x8003 in the wide form and
  // 0x83 in the narrow one both name property 3.
  const bool wide = (box->flags & 1) != 0;
  const std::optional<std::uint32_t> entries = reader.u32();
  if (!entries || *entries > kHeifCountCap) return kDamaged;
  for (std::uint32_t e = 0; e < *entries; ++e) {
    const std::optional<std::uint64_t> id = reader.number(id_size);
    const std::optional<std::uint8_t> count = reader.u8();
    if (!id || !count) return kDamaged;
    const auto item = static_cast<std::uint32_t>(*id);
    // The map is shared by all ipma boxes, so an item listed in two of them is refused, and the
    // cap covers their sum.
    if (meta.associations.contains(item) || meta.associations.size() >= kHeifCountCap) return kDamaged;
    std::vector<std::uint16_t>& list = meta.associations[item];
    for (std::uint8_t a = 0; a < *count; ++a) {
      const std::optional<std::uint64_t> value = reader.number(wide ? 2 : 1);
      if (!value) return kDamaged;
      // The high bit says "essential"; the engine reads every property anyway.
      list.push_back(static_cast<std::uint16_t>(*value & (wide ? 0x7FFF : 0x7F)));
    }
  }
  return std::nullopt;
}

Refused read_iprp(ByteView payload, HeifMeta& meta) {
  std::optional<ByteView> ipco;
  Refused refused = walk_boxes(payload, Overrun::refuse, [&](const Box& child) -> Refused {
    // The first ipco is kept and read after the walk, so it may stand before or after the ipma
    // boxes.
    if (child.type == fourcc("ipco") && !ipco) ipco = child.payload;
    if (child.type == fourcc("ipma")) return read_ipma(child.payload, meta);
    return std::nullopt;
  });
  if (refused) return refused;
  if (!ipco) return kDamaged;
  return walk_boxes(*ipco, Overrun::refuse, [&](const Box& property) -> Refused {
    // Properties of unknown type are stored too: associations count by position, and leaving one
    // out would shift every later index.
    if (meta.properties.size() >= kHeifCountCap) return kDamaged;
    meta.properties.push_back({property.type, property.payload});
    return std::nullopt;
  });
}

Refused read_iref(ByteView payload, HeifMeta& meta) {
  BoxReader reader(payload);
  const std::optional<FullBox> box = read_full_box(reader);
  if (!box) return kDamaged;
  const std::size_t id_size = box->version == 0 ? 2 : 4;
  // Adds up the references of all dimg boxes, so many small boxes cannot get past the cap
  // together.
  std::size_t total = 0;
  return walk_boxes(reader.rest(), Overrun::refuse, [&](const Box& child) -> Refused {
    if (child.type != fourcc("dimg")) return std::nullopt;
    BoxReader refs(child.payload);
    const std::optional<std::uint64_t> from = refs.number(id_size);
    const std::optional<std::uint16_t> count = refs.u16();
    if (!from || !count) return kDamaged;
    total += *count;
    const auto item = static_cast<std::uint32_t>(*from);
    // This comes before the list is filled, so the claimed count is bounded first. A second dimg
    // box from the same item is refused, not merged.
    if (total > kHeifCountCap || meta.references.contains(item)) return kDamaged;
    std::vector<std::uint32_t>& to = meta.references[item];
    for (std::uint16_t i = 0; i < *count; ++i) {
      const std::optional<std::uint64_t> id = refs.number(id_size);
      if (!id) return kDamaged;
      to.push_back(static_cast<std::uint32_t>(*id));
    }
    return std::nullopt;
  });
}

// A size of 0 means the field is not stored.
bool is_field_size(std::size_t size) { return size == 0 || size == 4 || size == 8; }

Refused read_iloc(ByteView payload, HeifMeta& meta) {
  BoxReader reader(payload);
  const std::optional<FullBox> box = read_full_box(reader);
  const std::optional<std::uint8_t> sizes = reader.u8();
  const std::optional<std::uint8_t> more_sizes = reader.u8();
  if (!box || !sizes || !more_sizes || box->version > 2) return kDamaged;
  // Two sizes share a byte: 0x48 means 4-byte offsets and 8-byte lengths.
  const std::size_t offset_size = *sizes >> 4;
  const std::size_t length_size = *sizes & 0x0F;
  const std::size_t base_size = *more_sizes >> 4;
  // Version 0 has no extent index, so its low four bits are ignored.
  const std::size_t index_size = box->version == 0 ? 0 : (*more_sizes & 0x0F);
  if (!is_field_size(offset_size) || !is_field_size(length_size) || !is_field_size(base_size)) return kDamaged;
  const std::optional<std::uint64_t> count = reader.number(box->version < 2 ? 2 : 4);
  if (!count || *count > kHeifCountCap) return kDamaged;

  const std::size_t id_size = box->version < 2 ? 2 : 4;
  // The total runs over all items. It is needed because an extent whose field sizes are all 0
  // takes up no bytes, so the length of the box alone would not bound the list.
  std::size_t total_extents = 0;
  for (std::uint64_t i = 0; i < *count; ++i) {
    const std::optional<std::uint64_t> id = reader.number(id_size);
    if (!id) return kDamaged;
    HeifLocation location;
    // Version 0 has no such field and keeps the default method 0, a file offset.
    if (box->version >= 1) {
      const std::optional<std::uint16_t> method = reader.u16();
      if (!method) return kDamaged;
      location.construction_method = static_cast<std::uint8_t>(*method & 0x0F);
    }
    // The reads of one entry are made first and tested together below, before any of their values
    // is used.
    const bool data_reference = reader.skip(2);
    const std::optional<std::uint64_t> base = reader.number(base_size);
    const std::optional<std::uint16_t> extents = reader.u16();
    if (!data_reference || !base || !extents) return kDamaged;
    location.base_offset = *base;
    total_extents += *extents;
    if (total_extents > kHeifCountCap) return kDamaged;
    for (std::uint16_t e = 0; e < *extents; ++e) {
      const bool index = reader.skip(index_size);
      const std::optional<std::uint64_t> offset = reader.number(offset_size);
      const std::optional<std::uint64_t> length = reader.number(length_size);
      if (!index || !offset || !length) return kDamaged;
      location.extents.push_back({*offset, *length});
    }
    // The insertion fails for an id that already has a location, and that refuses the file.
    if (!meta.locations.emplace(static_cast<std::uint32_t>(*id), std::move(location)).second) return kDamaged;
  }
  return std::nullopt;
}

// Runs once everything else has been read, as it needs the idat payload and the lenient flag.
Refused check_locations(const HeifMeta& meta) {
  for (const auto& [item, location] : meta.locations) {
    switch (location.construction_method) {
      case 0:
        // A probe holds only the start of the file: its extents may lie past it.
        if (meta.lenient) break;
        for (const HeifExtent& extent : location.extents)
          if (!extent_bytes(meta.file, location, extent)) return kDamaged;
        break;
      case 1:
        // This is checked even for a probe: a meta box is handed over only when it is whole, so
        // its idat must be complete as well.
        if (!meta.idat) return kDamaged;
        for (const HeifExtent& extent : location.extents)
          if (!extent_bytes(*meta.idat, location, extent)) return kDamaged;
        break;
      default: return HeifRefusal::kind;
    }
  }
  return std::nullopt;
}

// The children of `meta` that the engine reads; any other child is skipped.
constexpr std::array<std::uint32_t, 6> kMetaChildren = {fourcc("pitm"), fourcc("iinf"), fourcc("iprp"),
                                                        fourcc("iref"), fourcc("iloc"), fourcc("idat")};

Refused read_meta(ByteView meta_payload, HeifMeta& meta) {
  // The meta box opens with four bytes of version and flags, which are skipped to reach its
  // children.
  if (meta_payload.size() < 4) return kDamaged;
  std::map<std::uint32_t, ByteView> children;
  Refused refused = walk_boxes(meta_payload.subspan(4), Overrun::refuse, [&](const Box& child) -> Refused {
    // The filter comes before the insertion, so a repeated box of a type not read here does no
    // harm, while a second one of the six listed types refuses the file.
    if (std::find(kMetaChildren.begin(), kMetaChildren.end(), child.type) == kMetaChildren.end())
      return std::nullopt;
    return children.emplace(child.type, child.payload).second ? Refused{} : kDamaged;
  });
  if (refused) return refused;

  const std::optional<ByteView> pitm = find_child(children, fourcc("pitm"));
  const std::optional<ByteView> iinf = find_child(children, fourcc("iinf"));
  const std::optional<ByteView> iprp = find_child(children, fourcc("iprp"));
  // The primary item, the item list and the properties are required; iref, iloc and idat may be
  // absent.
  if (!pitm || !iinf || !iprp) return kDamaged;
  if ((refused = read_pitm(*pitm, meta))) return refused;
  if ((refused = read_iinf(*iinf, meta))) return refused;
  if ((refused = read_iprp(*iprp, meta))) return refused;
  if (const std::optional<ByteView> iref = find_child(children, fourcc("iref")))
    if ((refused = read_iref(*iref, meta))) return refused;
  if (const std::optional<ByteView> iloc = find_child(children, fourcc("iloc")))
    if ((refused = read_iloc(*iloc, meta))) return refused;
  // This has to be set before the location check, which would otherwise refuse every item stored
  // in idat.
  meta.idat = find_child(children, fourcc("idat"));
  return check_locations(meta);
}

}  // namespace

std::optional<ByteView> extent_bytes(ByteView data, const HeifLocation& location, const HeifExtent& extent) {
  std::uint64_t start = 0;
  // A start equal to the data's size is accepted, and with length 0 it gives an empty view.
  if (__builtin_add_overflow(location.base_offset, extent.offset, &start) || start > data.size())
    return std::nullopt;
  std::uint64_t end = data.size();
  // A base of 100, an offset of 20 and a length of 30 name bytes 120 to 149, so data of 140 bytes
  // gives nothing. The range is not shortened to fit.
  if (extent.length != 0 && (__builtin_add_overflow(start, extent.length, &end) || end > data.size()))
    return std::nullopt;
  return data.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

HeifResult<HeifMeta> parse_heif_meta(ByteView file, bool lenient) {
  HeifMeta meta;
  meta.file = file;
  meta.lenient = lenient;
  std::optional<ByteView> meta_box;
  // The walk goes on past the meta box, so a strict parse also refuses damage in the boxes after
  // it and a second meta box.
  Refused refused = walk_boxes(file, lenient ? Overrun::stop : Overrun::refuse, [&](const Box& box) -> Refused {
    if (box.type != fourcc("meta")) return std::nullopt;
    if (meta_box) return kDamaged;
    meta_box = box.payload;
    return std::nullopt;
  });
  // This also covers a probe cut off before the end of the meta box, as the walk then stops
  // without handing it over.
  if (!refused && !meta_box) refused = kDamaged;
  if (!refused) refused = read_meta(*meta_box, meta);
  if (refused) return *refused;
  return meta;
}

std::vector<ByteView> item_properties(const HeifMeta& meta, std::uint32_t item, std::uint32_t type) {
  std::vector<ByteView> found;
  const auto associated = meta.associations.find(item);
  if (associated == meta.associations.end()) return found;
  // An index associated twice gives its payload twice, which matters to callers that insist on
  // exactly one property of a type.
  for (const std::uint16_t index : associated->second) {
    // Indexes count from 1, so 0 must be skipped before the subtraction below; with five
    // properties, 5 is the last index taken.
    if (index == 0 || index > meta.properties.size()) continue;
    const HeifProperty& property = meta.properties[index - 1];
    if (property.type == type) found.push_back(property.payload);
  }
  return found;
}

std::optional<ByteView> find_child(const std::map<std::uint32_t, ByteView>& children, std::uint32_t type) {
  const auto found = children.find(type);
  if (found == children.end()) return std::nullopt;
  return found->second;
}

}  // namespace kestrova
