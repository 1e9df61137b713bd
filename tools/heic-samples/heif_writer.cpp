/*
 * Builds a HEIF file from the inside out: helpers return byte vectors, and each enclosing box is
 * its children joined behind a size and a type. write_heif assembles meta twice, once to measure
 * it and once with the real start of the mdat data, which only iloc uses. The order of File::items
 * ties the parts together, because iloc computes offsets as if idat and mdat hold the data in that
 * order. The two readers at the end copy coded images or Exif data out of a parsed file.
 */
#include "tools/heic-samples/heif_writer.h"

#include <algorithm>
#include <stdexcept>

#include "engine-libqz/heif_box/heic_plan.h"
#include "engine-libqz/heif_box/heif_meta.h"

namespace kestrova::heif_writer {
namespace {

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

Bytes four(std::string_view type) {
  if (type.size() != 4) throw std::invalid_argument("a box type has four characters");
  return text(type);
}

Bytes ftyp() { return box("ftyp", text("heic") + be32(0) + text("mif1") + text("heic") + text("miaf")); }

// Bytes(12, 0) is twelve reserved zero bytes, where braces would give the two bytes 12 and 0. The
// last zero ends an empty handler name.
Bytes hdlr() { return full_box("hdlr", 0, 0, be32(0) + text("pict") + Bytes(12, 0) + Bytes{0}); }

Bytes iinf(const File& file) {
  Bytes entries;
  for (const Item& item : file.items)
    entries = entries + full_box("infe", 2, item.hidden ? 1 : 0, be16(item.id) + be16(0) + four(item.type) + Bytes{0});
  return full_box("iinf", 0, 0, be16(static_cast<std::uint32_t>(file.items.size())) + entries);
}

Bytes iref(const File& file) {
  Bytes children;
  for (const Reference& reference : file.references) {
    Bytes payload = be16(reference.from) + be16(static_cast<std::uint32_t>(reference.to.size()));
    for (const std::uint32_t to : reference.to) payload = payload + be16(to);
    children = children + box(reference.type, payload);
  }
  return full_box("iref", 0, 0, children);
}

// ipco with every distinct property once, and ipma naming them per item.
Bytes iprp(const File& file) {
  std::vector<Bytes> distinct;
  Bytes ipma = be32(static_cast<std::uint32_t>(file.items.size()));
  for (const Item& item : file.items) {
    ipma = ipma + be16(item.id) + Bytes{static_cast<std::uint8_t>(item.properties.size())};
    for (const Bytes& property : item.properties) {
      // Properties are matched on their whole bytes. Items with [A, B] and [A, C] give ipco A, B,
      // C and the indices 1, 2 and 1, 3.
      auto found = std::find(distinct.begin(), distinct.end(), property);
      // insert may move the storage, so found is taken again from its result.
      if (found == distinct.end()) found = distinct.insert(distinct.end(), property);
      const auto index = static_cast<std::uint8_t>(found - distinct.begin() + 1);
      ipma.push_back(index);
    }
  }
  Bytes ipco;
  for (const Bytes& property : distinct) ipco = ipco + property;
  return box("iprp", box("ipco", ipco) + full_box("ipma", 0, 0, ipma));
}

// Version 1, so that items may live in idat; 4-byte offsets and lengths.
Bytes iloc(const File& file, std::uint32_t mdat_data_start) {
  // 0x44 makes offsets and lengths four bytes each; 0x00 leaves out the base offset and the extent
  // index, so neither is written below.
  Bytes payload = Bytes{0x44, 0x00} + be16(static_cast<std::uint32_t>(file.items.size()));
  std::uint32_t in_mdat = mdat_data_start;
  std::uint32_t in_idat = 0;
  for (const Item& item : file.items) {
    // Each store has its own running position: idat offsets start at 0 within that box, mdat
    // offsets count from the start of the file.
    std::uint32_t& at = item.in_idat ? in_idat : in_mdat;
    const auto size = static_cast<std::uint32_t>(item.data.size());
    payload = payload + be16(item.id) + be16(item.in_idat ? 1 : 0) + be16(0) + be16(item.extents);
    for (unsigned e = 0; e < item.extents; ++e) {
      // Both bounds come from the same running fraction, so the extents meet without gaps and
      // cover the data exactly. Ten bytes in three extents give the bounds 0, 3, 6, 10 and the
      // lengths 3, 3, 4.
      const std::uint32_t from = size * e / item.extents;
      const std::uint32_t to = size * (e + 1) / item.extents;
      payload = payload + be32(at + from) + be32(to - from);
    }
    at += size;
  }
  return full_box("iloc", 1, 0, payload);
}

Bytes meta(const File& file, std::uint32_t mdat_data_start) {
  Bytes idat;
  for (const Item& item : file.items)
    if (item.in_idat) idat = idat + item.data;
  Bytes children = hdlr() + full_box("pitm", 0, 0, be16(file.primary)) + iinf(file);
  if (!file.references.empty()) children = children + iref(file);
  children = children + iprp(file) + iloc(file, mdat_data_start);
  if (!idat.empty()) children = children + box("idat", idat);
  return full_box("meta", 0, 0, children);
}

}  // namespace

Bytes be16(std::uint32_t v) { return {std::uint8_t(v >> 8), std::uint8_t(v)}; }
Bytes be32(std::uint32_t v) { return {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)}; }

// Taking the left side by value lets a chain of temporaries grow one vector instead of copying it
// at each plus.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The size counts the 8 header bytes too: ispe has 4 bytes of version and flags and 8 of
// dimensions, so its size field is 20.
Bytes box(std::string_view type, const Bytes& payload) {
  return be32(static_cast<std::uint32_t>(payload.size() + 8)) + four(type) + payload;
}

Bytes full_box(std::string_view type, std::uint8_t version, std::uint32_t flags, const Bytes& payload) {
  return box(type, be32((std::uint32_t{version} << 24) | (flags & 0xFFFFFF)) + payload);
}

Bytes ispe(std::uint32_t width, std::uint32_t height) { return full_box("ispe", 0, 0, be32(width) + be32(height)); }
Bytes irot(unsigned quarter_turns_ccw) { return box("irot", Bytes{std::uint8_t(quarter_turns_ccw & 3)}); }
Bytes imir(unsigned axis) { return box("imir", Bytes{std::uint8_t(axis & 1)}); }

Bytes clap(std::uint32_t width, std::uint32_t height) {
  return box("clap", be32(width) + be32(1) + be32(height) + be32(1) + be32(0) + be32(1) + be32(0) + be32(1));
}

Bytes colr_icc(const Bytes& profile) { return box("colr", text("prof") + profile); }
Bytes colr_nclx(unsigned primaries, unsigned transfer, unsigned matrix, bool full_range) {
  return box("colr", text("nclx") + be16(primaries) + be16(transfer) + be16(matrix) +
                         Bytes{static_cast<std::uint8_t>(full_range ? 0x80 : 0)});
}
Bytes hvcc(const Bytes& payload) { return box("hvcC", payload); }

// Rows and columns are stored less one, so each must be 1 to 256. A grid of 6 rows and 8 columns
// for 4032x3024 starts 0, 0, 5, 7, then two 16-bit sizes; a side above 65535 sets the flag and
// makes both sizes 32-bit.
Bytes grid_descriptor(std::uint32_t rows, std::uint32_t columns, std::uint32_t width, std::uint32_t height) {
  const bool wide = width > 0xFFFF || height > 0xFFFF;
  Bytes sizes = wide ? be32(width) + be32(height) : be16(width) + be16(height);
  return Bytes{0, std::uint8_t(wide ? 1 : 0), std::uint8_t(rows - 1), std::uint8_t(columns - 1)} + sizes;
}

Bytes write_heif(const File& file) {
  const Bytes head = ftyp();
  // Offsets are fixed-width, so the meta box has its final size already.
  const std::size_t meta_size = meta(file, 0).size();
  // The 8 skips the mdat header: with a 28-byte ftyp and a 400-byte meta, the first data byte is
  // at 436.
  const auto data_start = static_cast<std::uint32_t>(head.size() + meta_size + 8);
  Bytes mdat;
  for (const Item& item : file.items)
    if (!item.in_idat) mdat = mdat + item.data;
  return head + meta(file, data_start) + box("mdat", mdat);
}

std::vector<CodedImage> coded_images(std::span<const std::uint8_t> file) {
  HeifResult<HeifMeta> meta = parse_heif_meta(file, false);
  if (!meta) throw std::runtime_error("not a HEIF file the engine reads");
  std::vector<CodedImage> images;
  for (const auto& [id, type] : meta->items) {
    if (type != fourcc("hvc1")) continue;
    const std::vector<ByteView> config = item_properties(*meta, id, fourcc("hvcC"));
    const HeifResult<ItemSize> size = read_item_size(*meta, id);
    const auto location = meta->locations.find(id);
    // Throws rather than skips, so the caller never gets a list with a coded image silently left
    // out.
    if (config.size() != 1 || !size || location == meta->locations.end() || location->second.extents.size() != 1)
      throw std::runtime_error("a coded image the writer cannot copy");
    const ByteView source = location->second.construction_method == 1 ? *meta->idat : meta->file;
    const std::optional<ByteView> data = extent_bytes(source, location->second, location->second.extents[0]);
    if (!data) throw std::runtime_error("coded data outside the file");
    images.push_back({id, Bytes(config[0].begin(), config[0].end()), size->width, size->height,
                      Bytes(data->begin(), data->end())});
  }
  return images;
}

Bytes exif_item(std::span<const std::uint8_t> file) {
  HeifResult<HeifMeta> meta = parse_heif_meta(file, false);
  if (!meta) return {};
  for (const auto& [id, type] : meta->items) {
    const auto location = meta->locations.find(id);
    // An Exif item without a usable location is passed over and the next one tried.
    if (type != fourcc("Exif") || location == meta->locations.end() || location->second.extents.empty()) continue;
    const std::optional<ByteView> data = extent_bytes(meta->file, location->second, location->second.extents[0]);
    if (data) return Bytes(data->begin(), data->end());
  }
  return {};
}

}  // namespace kestrova::heif_writer
