/*
 * Turns a HeifFile description into the bytes of a HEIF file and takes written files apart again.
 * Boxes are built from the inside out: each helper returns finished bytes, operator+ joins them,
 * and box measures the payload it is given, so no size is patched in later. write_heif builds the
 * meta box twice, first to learn its size and then with the real data offsets. It and iloc must
 * lay out item data in the same order, or the offsets point at the wrong bytes. coded_images and
 * exif_item read through the engine's parser, while list_boxes walks the box headers on its own.
 */
#include "heif/tests/heif_builder.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "heif/heif_extract.h"
#include "heif/heif_log.h"

namespace heif_test {
namespace {

// A type of another length would shift the fields behind it, while box still counts eight header
// bytes, so it throws.
Bytes four(std::string_view type) {
  if (type.size() != 4) throw std::invalid_argument("a box type has four characters");
  return text(type);
}

Bytes nul_terminated(std::string_view s) { return text(s) + Bytes{0}; }

Bytes ftyp() { return box("ftyp", text("heic") + be(0, 4) + text("mif1") + text("heic")); }

Bytes hdlr() { return full_box("hdlr", 0, 0, be(0, 4) + text("pict") + Bytes(12, 0) + Bytes{0}); }

// be keeps the low bytes only, so an id above 65,535 needs infe version 3; version 2 would write
// 0x10001 as 1.
Bytes infe(const Item& item, int version) {
  const std::uint32_t flags = item.hidden ? 1 : 0;
  // Version 0 has no field for the item type, so item.type is lost here; the three empty strings
  // are the name, content type and content encoding.
  if (version == 0)
    return full_box("infe", 0, flags, be(item.id, 2) + be(0, 2) + nul_terminated("") + nul_terminated("") + nul_terminated(""));
  Bytes payload = be(item.id, version == 2 ? 2 : 4) + be(0, 2) + four(item.type) + nul_terminated("");
  // The content type string exists for mime items only; after another type a reader would not
  // expect it.
  if (item.type == "mime") payload = payload + nul_terminated("application/rdf+xml");
  return full_box("infe", version, flags, payload);
}

Bytes iinf(const HeifFile& file) {
  const Layout& l = file.layout;
  // The width of the count follows iinf's own version, whatever version the infe boxes inside
  // have.
  Bytes payload = be(file.items.size(), l.iinf_version == 0 ? 2 : 4);
  for (const Item& item : file.items) payload = payload + infe(item, l.infe_version);
  return full_box("iinf", l.iinf_version, 0, payload);
}

Bytes iref(const HeifFile& file) {
  // One width serves the source and target ids of every child box, but the target count stays two
  // bytes, so a reference can name at most 65,535 items. In version 0 a grid of 48 tiles gives 2 +
  // 2 + 96 bytes of payload.
  const int id_bytes = file.layout.iref_version == 0 ? 2 : 4;
  Bytes children;
  for (const Reference& r : file.references) {
    Bytes payload = be(r.from, id_bytes) + be(r.to.size(), 2);
    for (const std::uint32_t to : r.to) payload = payload + be(to, id_bytes);
    children = children + box(r.type, payload);
  }
  return full_box("iref", file.layout.iref_version, 0, children);
}

// ipco with every distinct property once, and ipma naming them per item.
Bytes iprp(const HeifFile& file) {
  const Layout& l = file.layout;
  // Loose properties come first and take the lowest indexes; the items' own follow in order of
  // first use.
  std::vector<Bytes> distinct = file.loose_properties;
  // Finds the property by comparing whole boxes and appends it when it is new. The result counts
  // from 1, because index 0 in ipma stands for no property. insert returns an iterator into the
  // grown vector, so the subtraction holds after a reallocation too.
  const auto index_of = [&](const Bytes& property) {
    auto found = std::find(distinct.begin(), distinct.end(), property);
    if (found == distinct.end()) found = distinct.insert(distinct.end(), property);
    return static_cast<std::uint32_t>(found - distinct.begin() + 1);
  };
  // ipma is put together before ipco although it follows it in the file: index_of fills `distinct`
  // on the way, and ipco needs the complete list.
  Bytes ipma = be(file.items.size(), 4);
  for (const Item& item : file.items) {
    // An item without properties still gets an entry, with count 0. The count is one byte, so an
    // item can have at most 255.
    ipma = ipma + be(item.id, l.ipma_version == 0 ? 2 : 4) + be(item.properties.size(), 1);
    // The top bit of each entry is the essential flag and stays clear as long as the index fits
    // below it: up to 127 in one byte, up to 32,767 in two.
    for (const Bytes& property : item.properties) ipma = ipma + be(index_of(property), (l.ipma_flags & 1) ? 2 : 1);
  }
  Bytes ipco;
  for (const Bytes& property : distinct) ipco = ipco + property;
  return box("iprp", box("ipco", ipco) + full_box("ipma", l.ipma_version, static_cast<std::uint32_t>(l.ipma_flags), ipma));
}

// Item data starts: in mdat from mdat_data_start on, in idat from 0 on.
Bytes iloc(const HeifFile& file, std::uint64_t mdat_data_start) {
  const Layout& l = file.layout;
  const int v = l.iloc_version;
  // Indexed by position in file.items, not by id or storage order; an item without a location
  // keeps 0 and is not written below.
  std::vector<std::uint64_t> start(file.items.size());
  std::uint64_t in_mdat = mdat_data_start;
  std::uint64_t in_idat = 0;
  std::vector<std::size_t> order(file.items.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  if (l.data_in_reverse) std::reverse(order.begin(), order.end());
  // mdat in `order`, idat always in item order.
  for (const std::size_t i : order) {
    const Item& item = file.items[i];
    // The same items are passed over when write_heif fills mdat. If the two conditions differed,
    // the start of each later item would be wrong.
    if (!item.located || item.in_idat) continue;
    start[i] = in_mdat;
    in_mdat += item.data.size();
  }
  // meta appends the idat data in item order whatever data_in_reverse says, so these starts are
  // summed in that order.
  for (std::size_t i = 0; i < file.items.size(); ++i) {
    const Item& item = file.items[i];
    if (!item.located || !item.in_idat) continue;
    start[i] = in_idat;
    in_idat += item.data.size();
  }
  const auto located = std::count_if(file.items.begin(), file.items.end(), [](const Item& i) { return i.located; });
  // Two sizes share a byte: offset and length sizes of 4 give 0x44, a base offset size of 8 gives
  // 0x80. The low half of the second byte stays 0, so versions 1 and 2 carry no extent index
  // either.
  Bytes payload = Bytes{static_cast<std::uint8_t>(l.iloc_offset_size << 4 | l.iloc_length_size),
                        static_cast<std::uint8_t>(l.iloc_base_offset_size << 4)} +
                  be(static_cast<std::uint64_t>(located), v == 2 ? 4 : 2);
  for (std::size_t i = 0; i < file.items.size(); ++i) {
    const Item& item = file.items[i];
    if (!item.located) continue;
    // Version 0 has no construction method field, so a reader would take the idat position for a
    // file offset.
    if (item.in_idat && v == 0) throw std::invalid_argument("iloc version 0 cannot place an item in idat");
    // With a base offset the extents count from the item's start, without one from the start of
    // the file or idat. An item at 1000 with an extent 33 bytes in is written as base 1000 and
    // offset 33, or as offset 1033 alone.
    const std::uint64_t base = l.iloc_base_offset_size > 0 ? start[i] : 0;
    payload = payload + be(item.id, v == 2 ? 4 : 2);
    if (v == 1 || v == 2) payload = payload + be(item.in_idat ? 1 : 0, 2);
    payload = payload + be(0, 2);
    if (l.iloc_base_offset_size > 0) payload = payload + be(base, l.iloc_base_offset_size);
    payload = payload + be(item.extents, 2);
    const std::uint64_t size = item.data.size();
    for (unsigned e = 0; e < item.extents; ++e) {
      // Multiplying before dividing makes each extent end where the next begins, so the lengths
      // add up to the size: 100 bytes in 3 extents are cut at 0, 33, 66 and 100. With more extents
      // than bytes some have length 0.
      const std::uint64_t from = size * e / item.extents;
      const std::uint64_t to = size * (e + 1) / item.extents;
      payload = payload + be(start[i] + from - base, l.iloc_offset_size) + be(to - from, l.iloc_length_size);
    }
  }
  return full_box("iloc", v, 0, payload);
}

// The size of the result must not depend on mdat_data_start, since write_heif measures it with 0
// and then builds it again with the real offset.
Bytes meta(const HeifFile& file, std::uint64_t mdat_data_start) {
  Bytes idat;
  for (const Item& item : file.items)
    if (item.in_idat && item.located) idat = idat + item.data;
  const Bytes pitm = full_box("pitm", file.layout.pitm_version, 0, be(file.primary, file.layout.pitm_version == 0 ? 2 : 4));
  // Without references the whole iref box is left out rather than written empty.
  const Bytes references = file.references.empty() ? Bytes{} : iref(file);
  Bytes children = hdlr();
  children = file.layout.iref_before_pitm ? children + references + pitm : children + pitm + references;
  children = children + iinf(file) + iprp(file) + iloc(file, mdat_data_start);
  if (!idat.empty()) children = children + box("idat", idat);
  return full_box("meta", 0, 0, children);
}

// Lists the boxes between begin and end and calls itself for containers with a longer path. A box
// is added before its children, which puts parents first.
void list_into(const Bytes& file, std::size_t begin, std::size_t end, const std::string& prefix,
               std::vector<BoxSpan>& out) {
  std::size_t at = begin;
  while (end - at >= 8) {
    std::uint64_t size = 0;
    for (int i = 0; i < 4; ++i) size = size << 8 | file[at + i];
    const std::string type(file.begin() + static_cast<std::ptrdiff_t>(at + 4), file.begin() + static_cast<std::ptrdiff_t>(at + 8));
    std::size_t header = 8;
    // Size 1 means that a 64-bit size follows the type. With fewer than 16 bytes left the size
    // stays 1, which the next check turns away as shorter than a header.
    if (size == 1 && end - at >= 16) {
      size = 0;
      for (int i = 8; i < 16; ++i) size = size << 8 | file[at + i];
      header = 16;
    }
    // Ends this level on a box that overruns its parent and on size 0, keeping what is listed so
    // far. It also keeps `at` from passing `end`, so the unsigned subtraction in the loop
    // condition cannot wrap.
    if (size < header || size > end - at) return;
    const std::string path = prefix + type;
    out.push_back({path, at, static_cast<std::size_t>(size), header});
    std::size_t skip = 0;
    bool container = true;
    // Children start behind the version and flags, and in iinf behind the entry count as well.
    // Types not named here are leaves, so the dimg inside an iref is listed but not entered.
    if (type == "meta" || type == "iref") {
      skip = 4;
    } else if (type == "iinf") {
      skip = 4 + (file[at + header] == 0 ? 2 : 4);
    } else if (type != "iprp" && type != "ipco") {
      container = false;
    }
    if (container && at + header + skip <= at + size) list_into(file, at + header + skip, at + size, path + "/", out);
    at += size;
  }
}

}  // namespace

// Writes big-endian from the last byte back and drops the bits that do not fit: be(0x12345, 2)
// gives 0x23 0x45. With 0 bytes it returns nothing, which is how iloc leaves out a field of size
// 0.
Bytes be(std::uint64_t value, int bytes) {
  Bytes out(static_cast<std::size_t>(bytes));
  for (int i = bytes - 1; i >= 0; --i, value >>= 8) out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value);
  return out;
}

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Takes the left side by value and appends to that copy. Bytes is a std::vector, so
// argument-dependent lookup does not search heif_test: code outside needs a using directive.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The size counts the 8 header bytes too, so an empty payload gives 8.
Bytes box(std::string_view type, const Bytes& payload) { return be(payload.size() + 8, 4) + four(type) + payload; }

Bytes large_box(std::string_view type, const Bytes& payload) {
  return be(1, 4) + four(type) + be(payload.size() + 16, 8) + payload;
}

// Version in the top byte, flags in the lower three: version 2 with flag 1 is 0x02000001.
Bytes full_box(std::string_view type, int version, std::uint32_t flags, const Bytes& payload) {
  return box(type, be((std::uint64_t(version) << 24) | (flags & 0xFFFFFF), 4) + payload);
}

Bytes ispe(std::uint32_t width, std::uint32_t height) { return full_box("ispe", 0, 0, be(width, 4) + be(height, 4)); }
Bytes irot(unsigned quarter_turns_ccw) { return box("irot", Bytes{std::uint8_t(quarter_turns_ccw & 3)}); }
Bytes imir(unsigned axis) { return box("imir", Bytes{std::uint8_t(axis & 1)}); }

// Four fractions over 1: width, height and the two offsets of the centre, both 0, so the crop sits
// in the middle.
Bytes clap(std::uint32_t width, std::uint32_t height) {
  return box("clap", be(width, 4) + be(1, 4) + be(height, 4) + be(1, 4) + be(0, 4) + be(1, 4) + be(0, 4) + be(1, 4));
}

Bytes colr_icc(const Bytes& profile, std::string_view colour_type) { return box("colr", four(colour_type) + profile); }

Bytes colr_nclx() { return box("colr", text("nclx") + be(1, 2) + be(13, 2) + be(6, 2) + Bytes{0x80}); }

Bytes pixi(int bits) { return full_box("pixi", 0, 0, Bytes{3, std::uint8_t(bits), std::uint8_t(bits), std::uint8_t(bits)}); }

Bytes auxc(std::string_view type) { return full_box("auxC", 0, 0, nul_terminated(type)); }

Bytes hvcc(const Bytes& record) { return box("hvcC", record); }

// The fixed part is 22 bytes long, so the array count lands at byte 22 and the first array at 23,
// where parameter_sets looks for them. Byte 21 holds the NAL length size less one in its low two
// bits: 4 gives 0x0F. Bit depths are stored less 8, so 10 gives 0xFA.
Bytes hvcc_record(const HvccRecord& r) {
  Bytes fixed = Bytes{1, 0x01} + be(0x60000000, 4) + Bytes{0x90, 0, 0, 0, 0, 0} + Bytes{90} + be(0xF000, 2) +
                Bytes{0xFC, std::uint8_t(0xFC | r.chroma_format), std::uint8_t(0xF8 | (r.bit_depth - 8)),
                      std::uint8_t(0xF8 | (r.bit_depth - 8))} +
                be(0, 2) + Bytes{std::uint8_t(1 << 3 | 1 << 2 | (r.nal_length_size - 1))};
  Bytes arrays;
  int count = 0;
  // 32, 33 and 34 are the HEVC NAL unit types of VPS, SPS and PPS. An empty set is passed over and
  // not counted.
  for (const auto& [type, unit] : {std::pair{32, &r.vps}, std::pair{33, &r.sps}, std::pair{34, &r.pps}}) {
    if (unit->empty()) continue;
    arrays = arrays + Bytes{std::uint8_t(0x80 | type)} + be(1, 2) + be(unit->size(), 2) + *unit;
    ++count;
  }
  return fixed + Bytes{std::uint8_t(count)} + arrays;
}

// Rows and columns are stored less one in a byte each, so both must lie in 1 to 256. One side
// above 65,535 widens both size fields, as a single flag covers them: 4032 x 3024 makes an 8-byte
// descriptor.
Bytes grid_descriptor(std::uint32_t rows, std::uint32_t columns, std::uint32_t width, std::uint32_t height) {
  const bool wide = width > 0xFFFF || height > 0xFFFF;
  return Bytes{0, std::uint8_t(wide ? 1 : 0), std::uint8_t(rows - 1), std::uint8_t(columns - 1)} +
         be(width, wide ? 4 : 2) + be(height, wide ? 4 : 2);
}

// The 8 added to the data start is the header of the mdat box, since offsets in iloc point at the
// data behind it.
Bytes write_heif(const HeifFile& file) {
  const Bytes head = ftyp();
  // Every offset field has a fixed width, so the meta box has its final
  // size before its offsets are known.
  const std::uint64_t data_start = head.size() + meta(file, 0).size() + 8;
  Bytes mdat;
  std::vector<const Item*> order;
  for (const Item& item : file.items) order.push_back(&item);
  if (file.layout.data_in_reverse) std::reverse(order.begin(), order.end());
  for (const Item* item : order)
    if (!item->in_idat && item->located) mdat = mdat + item->data;
  return head + meta(file, data_start) + box("mdat", mdat);
}

std::vector<CodedImage> coded_images(const Bytes& file) {
  xh::CLogLib log(nullptr, 0);
  xh::CHeifExtract parser(file.data(), static_cast<std::int32_t>(file.size()), &log);
  parser.parse_boxes();
  // Lookups on a const Json::Value give null for a missing member instead of adding it, so a tree
  // without an iloc entry leads to an empty result.
  const Json::Value& meta = parser.tree()["meta_box"];
  const Json::Value& properties = meta["iprp_item_data"]["ipco_data"];
  const auto slice = [&](std::uint64_t offset, std::uint64_t length) {
    return Bytes(file.begin() + static_cast<std::ptrdiff_t>(offset), file.begin() + static_cast<std::ptrdiff_t>(offset + length));
  };
  std::vector<CodedImage> images;
  for (const Json::Value& location : meta["iloc_item_data"]) {
    const std::uint32_t id = location["id"].asUInt();
    // The tree's iinf and ipma entries are looked up by item id, not by position. This test comes
    // before the one on the construction method, so a grid in idat is passed over and does not
    // throw.
    if (meta["iinf_item_data"][id]["type"].asString() != "hvc1") continue;
    if (location["construction_method"].asUInt() != 0) throw std::runtime_error("a coded image outside mdat");
    CodedImage image;
    image.id = id;
    for (const Json::Value& association : meta["iprp_item_data"]["ipma_data"][id]) {
      const Json::Value& property = properties[association["index"].asUInt()];
      // The payload without its box header, as coded_item puts a new hvcC box around it.
      if (property["type"] == "hvcC") image.hvcc = slice(property["offset"].asUInt64(), property["length"].asUInt64());
      if (property.isMember("ispe")) {
        image.width = property["ispe"]["width"].asUInt();
        image.height = property["ispe"]["height"].asUInt();
      }
    }
    for (const Json::Value& extent : location["extents"])
      image.data = image.data + slice(extent["offset"].asUInt64(), extent["length"].asUInt64());
    images.push_back(std::move(image));
  }
  return images;
}

// Takes the item as one run from the location's offset and length, where coded_images joins the
// extents.
Bytes exif_item(const Bytes& file) {
  xh::CLogLib log(nullptr, 0);
  xh::CHeifExtract parser(file.data(), static_cast<std::int32_t>(file.size()), &log);
  parser.parse_boxes();
  const Json::Value& meta = parser.tree()["meta_box"];
  for (const Json::Value& location : meta["iloc_item_data"]) {
    if (meta["iinf_item_data"][location["id"].asUInt()]["type"].asString() != "Exif") continue;
    const std::uint64_t offset = location["offset"].asUInt64();
    return Bytes(file.begin() + static_cast<std::ptrdiff_t>(offset),
                 file.begin() + static_cast<std::ptrdiff_t>(offset + location["length"].asUInt64()));
  }
  return {};
}

std::vector<BoxSpan> list_boxes(const Bytes& file) {
  std::vector<BoxSpan> boxes;
  list_into(file, 0, file.size(), "", boxes);
  return boxes;
}

Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  // istreambuf_iterator hands over raw bytes; istream_iterator would skip those that look like
  // whitespace.
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

}  // namespace heif_test

namespace heif_test {

// Expects a complete record. Each array is a type byte, a 2-byte unit count and the units, each
// behind a 2-byte length; without start codes that length is widened to four bytes.
Bytes parameter_sets(const Bytes& record, bool start_codes) {
  Bytes out;
  std::size_t at = 23;
  for (unsigned a = 0; a < record[22]; ++a) {
    const unsigned units = record[at + 1] << 8 | record[at + 2];
    at += 3;
    for (unsigned u = 0; u < units; ++u) {
      const std::size_t size = std::size_t(record[at]) << 8 | record[at + 1];
      at += 2;
      out = out + (start_codes ? Bytes{0, 0, 0, 1} : be(size, 4)) + Bytes(record.begin() + at, record.begin() + at + size);
      at += size;
    }
  }
  return out;
}

Item coded_item(std::uint32_t id, const CodedImage& image) {
  return {id, "hvc1", image.data, {hvcc(image.hvcc), ispe(image.width, image.height)}, false, 1};
}

// The caller must pass columns x rows tiles in raster order; the count is not checked here. Ids
// follow from it: 48 tiles make the grid 49, the thumbnail 50, Exif 51 and XMP 52, and a part left
// out moves the later ones down.
HeifFile phone_grid(const std::vector<CodedImage>& tiles, unsigned columns, unsigned rows, std::uint32_t width,
                    std::uint32_t height, const CodedImage* thumbnail, const Bytes& exif, const Bytes& xmp) {
  HeifFile file;
  Reference dimg{"dimg", 0, {}};
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    const auto id = static_cast<std::uint32_t>(i + 1);
    file.items.push_back(coded_item(id, tiles[i]));
    file.items.back().hidden = true;
    dimg.to.push_back(id);
  }
  file.primary = dimg.from = static_cast<std::uint32_t>(tiles.size() + 1);
  // The descriptor goes to idat, so a caller who switches to iloc version 0 must clear in_idat, or
  // write_heif throws.
  file.items.push_back({file.primary, "grid", grid_descriptor(rows, columns, width, height),
                        {ispe(width, height), pixi(8)}, true, 1});
  file.references.push_back(dimg);
  std::uint32_t next = file.primary + 1;
  if (thumbnail != nullptr) {
    file.items.push_back(coded_item(next, *thumbnail));
    file.references.push_back({"thmb", next++, {file.primary}});
  }
  if (!exif.empty()) {
    file.items.push_back({next, "Exif", exif, {}, false, 1, true, true});
    file.references.push_back({"cdsc", next++, {file.primary}});
  }
  if (!xmp.empty()) {
    file.items.push_back({next, "mime", xmp, {}, false, 1, true, true});
    file.references.push_back({"cdsc", next++, {file.primary}});
  }
  return file;
}

}  // namespace heif_test
