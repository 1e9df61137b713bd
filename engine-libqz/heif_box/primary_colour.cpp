#include "engine-libqz/heif_box/primary_colour.h"

#include <vector>

#include "engine-libqz/heif_box/heif_meta.h"

namespace kestrova {
namespace {

// A colr property is the colour type and its data; an nclx one holds three
// 16-bit code points and the full-range flag in the top bit of a byte.
PrimaryColour colour_of(const HeifMeta& meta, std::uint32_t item) {
  PrimaryColour colour;
  for (const ByteView payload : item_properties(meta, item, fourcc("colr"))) {
    BoxReader reader(payload);
    const std::optional<std::uint32_t> type = reader.u32();
    if (!type) continue;
    if (*type == fourcc("prof") || *type == fourcc("rICC")) {
      colour.has_icc = true;
    } else if (*type == fourcc("nclx") && !colour.nclx) {
      const auto primaries = reader.u16(), transfer = reader.u16(), matrix = reader.u16();
      const auto flags = reader.u8();
      if (primaries && transfer && matrix && flags)
        colour.nclx = NclxColour{*primaries, *transfer, *matrix, (*flags & 0x80) != 0};
    }
  }
  return colour;
}

}  // namespace

PrimaryColour read_primary_colour(ByteView file) {
  const HeifResult<HeifMeta> meta = parse_heif_meta(file, false);
  if (!meta) return {};
  PrimaryColour colour = colour_of(*meta, meta->primary_item);
  if (colour.nclx || colour.has_icc) return colour;
  const auto tiles = meta->references.find(meta->primary_item);
  if (tiles == meta->references.end() || tiles->second.empty()) return colour;
  return colour_of(*meta, tiles->second.front());
}

}  // namespace kestrova
