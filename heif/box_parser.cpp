// The box walk of CHeifExtract: ISO base media file format boxes with the
// HEIF item boxes, recorded into the tree that item extraction reads. Every
// field is read through BoxFields, bounded by its own box; every child box
// is checked against its parent before it is read.
#include <algorithm>

#include "heif/box_fields.h"
#include "heif/errors.h"
#include "heif/heif_extract.h"
#include "heif/heif_log.h"
#include "heif/readers/bit_stream.h"
#include "heif/readers/byte_stream.h"

namespace xh {
namespace {

// Puts the reader back where it was when the guard was made.
class PositionGuard {
 public:
  // The saved position counts bits, not bytes. A parse function that holds a guard can return from
  // the middle of its box, and its caller still finds the reader where the call was made.
  explicit PositionGuard(CBitStream& reader) : reader_(reader), saved_(reader.position) {}
  ~PositionGuard() { reader_.position = saved_; }
  PositionGuard(const PositionGuard&) = delete;
  PositionGuard& operator=(const PositionGuard&) = delete;

 private:
  CBitStream& reader_;
  std::uint32_t saved_;
};

// A box type as text: its bytes up to the first NUL.
std::string type_text(const std::string& four) { return four.substr(0, four.find('\0')); }

// Rounds down to a whole byte, so it gives an exact place only when the reader stands on a byte
// boundary, as it does at the start and end of a box.
std::uint64_t byte_at(const CBitStream& reader) { return reader.position / 8; }

// The reader keeps its position as a 32-bit count of bits, so the byte must lie below 2^29 (512
// MiB) for the product to fit.
void move_to(CBitStream& reader, std::uint64_t byte) { reader.position = static_cast<std::uint32_t>(byte * 8); }

// Bytes up to a NUL (left out) or up to `limit`, whichever comes first.
std::string read_zero_terminated_string(CByteStream& cursor, std::uint64_t limit) {
  // The NUL is consumed though not returned, so a second call starts on the next string: from the
  // bytes "ab", NUL, "cd" the first call gives "ab" and leaves the cursor on "c".
  std::string text;
  while (cursor.position() < limit) {
    const char c = static_cast<char>(*cursor.read(1));
    if (c == '\0') break;
    text.push_back(c);
  }
  return text;
}

// Most significant byte first: 01 02 gives 1 * 256 + 2 = 258. At most 4 bytes fit; a fifth would
// push the first out of the result.
std::uint32_t read_be(CByteStream& cursor, int bytes) {
  const std::uint8_t* p = cursor.read(static_cast<std::uint64_t>(bytes));
  std::uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) value = (value << 8) | p[i];
  return value;
}

// 26 characters long. The length limit in parse_auxc() is one more than this and has to grow with
// it.
constexpr char kAlphaAuxType[] = "urn:mpeg:hevc:2015:auxid:1";

}  // namespace

// Rebuilds the whole tree from the file's bytes. The cdsc allowance is set back here and not in
// read_cdsc(), because it is shared by all cdsc boxes met during one parse.
void CHeifExtract::parse_boxes() {
  descriptions_read_ = 0;
  CBitStream reader(data_.data(), length_);
  tree_ = show_top_level_atoms(reader, 0, 0, 0);
}

// The units differ: start is in bits, length in bytes. A length of 0 stands for everything up to
// the end of the file, whatever the start, so 0 and 0 cover the whole file.
Json::Value CHeifExtract::show_top_level_atoms(CBitStream& reader, int depth, std::uint64_t length,
                                               std::uint64_t start) {
  const std::uint64_t begin = start / 8;
  const std::uint64_t end = length == 0 ? static_cast<std::uint64_t>(length_) : begin + length;
  return walk_segment(reader, depth, begin, end);
}

// Walks the sibling boxes in the bytes from begin up to end (exclusive) and files what each known
// type yields under its own key. Unknown types are stepped over, and a second box of a type
// replaces what the first one recorded. The file level and the meta box both come through here,
// one depth apart.
Json::Value CHeifExtract::walk_segment(CBitStream& reader, int depth, std::uint64_t begin, std::uint64_t end) {
  PositionGuard guard(reader);
  Json::Value result(Json::objectValue);
  move_to(reader, begin);
  // Ends because an accepted box has at least 8 bytes and stays inside the segment. If 1 to 7
  // bytes are left over, the header read raises kBoxTooBig instead of ignoring them.
  while (byte_at(reader) < end) {
    const std::uint64_t box_start = byte_at(reader);
    const Json::Value header = read_box_header(reader, end);
    // The size counts from the box's first byte, header included. A box at byte 100 of size 24
    // ends at 124; with an 8-byte header its payload starts at 108 and has 16 bytes.
    const std::uint64_t box_end = box_start + header["item_size"].asUInt64();
    const std::string type = header["item_type"].asString();
    const std::uint64_t payload = byte_at(reader);
    const std::uint64_t payload_length = box_end - payload;
    log_->log(kLogDetail, "%*sbox %s at %llu, %llu bytes\n", depth * 2, "", type.c_str(),
              static_cast<unsigned long long>(box_start), static_cast<unsigned long long>(box_end - box_start));

    if (type == "iloc") {
      result["iloc_item_data"] = parse_iloc_atom(reader, box_end);
    } else if (type == "iinf") {
      // The cursor ends with the box, so no entry is read past it.
      CByteStream cursor(data_.data(), box_end);
      result["iinf_item_data"] = parse_iinf(cursor, payload);
    } else if (type == "iprp") {
      result["iprp_item_data"] = parse_iprp(reader, depth + 1, payload_length);
    } else if (type == "pitm") {
      result["pitm_data"] = parse_pitm(reader, box_end);
    } else if (type == "iref") {
      result["iref_data"] = parse_iref(reader, depth + 1, payload_length);
    } else if (type == "ftyp" && payload_length >= 4) {
      // The length test in the condition lets an ftyp too short for a brand pass unread; without
      // it fourcc() would raise and end the parse. The brand is logged and not recorded.
      BoxFields fields(reader, box_end, "ftyp", log_);
      log_->log(kLogDetail, "major brand: %s\n", type_text(fields.fourcc()).c_str());
    } else if (type == "meta" && depth == 0) {
      // Only the file's own meta box: nothing reads a meta box nested in
      // another, and following them would let a file nest without bound.
      BoxFields(reader, box_end, "meta", log_).skip(4);
      // The skip before this raises if the payload has fewer than 4 bytes, so payload + 4 cannot
      // lie past box_end. The children start after those 4 bytes of version and flags.
      result["meta_box"] = walk_segment(reader, depth + 1, payload + 4, box_end);
    } else if (type == "idat") {
      // Just the place of the data is noted, as an offset from the start of the file; the bytes
      // themselves stay out of the tree.
      Json::Value idat(Json::objectValue);
      idat["offset"] = Json::UInt64(payload);
      idat["length"] = Json::UInt64(payload_length);
      result["idat_data"] = idat;
    }
    // Handlers leave the reader in different places: those with a guard put it back at the
    // payload, while ftyp stops after its brand. This jump brings it to the next sibling in every
    // case.
    move_to(reader, box_end);
  }
  return result;
}

// Leaves the reader on the first payload byte, which callers take as the payload's start. On
// return the size is at least the header's length and at most what the segment has left, so the
// callers' subtractions of box end and payload cannot wrap below zero.
Json::Value CHeifExtract::read_box_header(CBitStream& reader, std::uint64_t segment_end) {
  const std::uint64_t box_start = byte_at(reader);
  // The box's own size is not known yet, so the header's fields are bounded by the enclosing
  // segment.
  BoxFields fields(reader, segment_end, "box header", log_);
  std::uint64_t size = fields.u(32);
  const std::string type = type_text(fields.fourcc());
  std::uint64_t header_bytes = 8;
  // A 32-bit size of 1 is a marker: the real size follows the type as 64 bits, which makes the
  // header 4 + 4 + 8 = 16 bytes. A 64-bit size of 12 is therefore refused below, though 12 would
  // do for a short header.
  if (size == 1) {
    size = fields.u64(64);
    header_bytes = 16;
  }
  if (size == 0) fail(log_, kBoxSize, "Failed to read box header. Size cannot be 0");
  if (size < header_bytes)
    fail(log_, kBoxSize, "Failed to read box header. Size %llu is smaller than its header",
         static_cast<unsigned long long>(size));
  // Compared with the room left instead of adding size to box_start, since a 64-bit size near the
  // top of its range would wrap the sum and pass.
  if (size > segment_end - box_start) fail(log_, kBoxTooBig, "Failed to read box header. Size too big");
  Json::Value header(Json::objectValue);
  header["item_size"] = Json::UInt64(size);
  header["item_type"] = type;
  return header;
}

// Holds no guard on purpose of its callers' reads: the reader stays after these 4 bytes, and a
// caller's next BoxFields goes on from there because the position lives in the shared reader.
Json::Value CHeifExtract::read_version_and_flags(CBitStream& reader, std::uint64_t box_end, const char* box) {
  BoxFields fields(reader, box_end, box, log_);
  Json::Value result(Json::objectValue);
  result["version"] = fields.u(8);
  result["flags"] = fields.u(24);
  return result;
}

// Sets primary_item_id_, which parse_iref() compares with each dimg box and choose_colour() uses
// to find the picture's colour property.
Json::Value CHeifExtract::parse_pitm(CBitStream& reader, std::uint64_t box_end) {
  PositionGuard guard(reader);
  const int version = read_version_and_flags(reader, box_end, "pitm")["version"].asInt();
  BoxFields fields(reader, box_end, "pitm", log_);
  // Version 1 carries a 32-bit id, taken whole; extraction refuses one that
  // no item information entry could name.
  primary_item_id_ = fields.u(version == 0 ? 16 : 32);
  log_->log(kLogDetail, "primary item id %lld\n", static_cast<long long>(primary_item_id_));
  Json::Value result(Json::objectValue);
  result["primary_item_id"] = Json::Int64(primary_item_id_);
  return result;
}

// Returns an array indexed by item id, not by the order of the entries, so item 5 is at items[5]
// and ids without an entry read as null. A repeated id replaces the earlier entry.
Json::Value CHeifExtract::parse_iinf(CByteStream& cursor, std::uint64_t payload_offset) {
  // The cursor spans the file from its first byte, so the payload offset is used as it stands.
  cursor.seek(static_cast<std::int64_t>(payload_offset), 0);
  const std::uint8_t version = *cursor.read(1);
  cursor.read(3);
  const std::uint32_t count = read_be(cursor, version == 0 ? 2 : 4);
  // These describe one iinf box. A later box replaces the recorded items, so the counts must start
  // afresh with it.
  hvc1_count_ = 0;
  grid_count_ = 0;
  wide_item_ids_ = false;
  Json::Value items(Json::arrayValue);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint64_t entry_start = cursor.position();
    const std::uint32_t size = read_be(cursor, 4);
    const std::string type(reinterpret_cast<const char*>(cursor.read(4)), 4);
    if (type != "infe")
      fail(log_, kNotInfe, "%s: incorrect iinf-box, atom-type not equal to infe (item %d)", "parse_iinf()",
           static_cast<int>(i));
    // An entry must move the cursor on, or a large count would spin in place.
    if (size < 12) fail(log_, kBoxSize, "parse_iinf(): infe entry %u of %u bytes", i, size);
    // The 12 bytes required above are size, type, version and flags, so the entry's end is never
    // before the version read next.
    const std::uint64_t entry_end = entry_start + size;
    const std::uint8_t entry_version = *cursor.read(1);
    cursor.read(3);
    if (entry_version == 1) fail(log_, kInfeVersion1, "%s: infe-box version =1 is not supported yet", "parse_iinf()");
    if (entry_version == 0) {
      // Version 0 is read for the log alone: the item gets no slot in items and does not touch the
      // counts.
      const std::uint32_t id = read_be(cursor, 2);
      read_be(cursor, 2);
      const std::string name = read_zero_terminated_string(cursor, entry_end);
      const std::string content_type = read_zero_terminated_string(cursor, entry_end);
      log_->log(kLogDetail, "infe v0: item %u \"%s\" (%s), not recorded\n", id, name.c_str(), content_type.c_str());
    } else {
      // One entry with 32-bit ids is enough to set this for the whole box; later version 2 entries
      // do not clear it.
      if (entry_version >= 3) wide_item_ids_ = true;
      const std::uint32_t id = read_be(cursor, entry_version == 2 ? 2 : 4);
      read_be(cursor, 2);  // protection index
      // All four bytes are kept, spaces included, which is why the comparison below is with "uri "
      // and its trailing space.
      const std::string item_type(reinterpret_cast<const char*>(cursor.read(4)), 4);
      // The name has to be read even where it is not logged, because the content type or the URI
      // follows it directly.
      const std::string name = read_zero_terminated_string(cursor, entry_end);
      Json::Value entry(Json::objectValue);
      entry["type"] = item_type;
      items[id] = entry;
      if (item_type == "mime") {
        const std::string content_type = read_zero_terminated_string(cursor, entry_end);
        log_->log(kLogDetail, "infe: item %u mime \"%s\"\n", id, content_type.c_str());
      } else if (item_type == "uri ") {
        const std::string uri = read_zero_terminated_string(cursor, entry_end);
        log_->log(kLogDetail, "infe: item %u uri \"%s\"\n", id, uri.c_str());
      } else {
        log_->log(kLogDetail, "infe: item %u %s \"%s\"\n", id, item_type.c_str(), name.c_str());
      }
      if (item_type == "hvc1") ++hvc1_count_;
      if (item_type == "grid") ++grid_count_;
    }
    // Goes by the entry's stated size, so trailing fields that were not read do not shift the next
    // entry.
    cursor.seek(static_cast<std::int64_t>(entry_end), 0);
  }
  return items;
}

// Returns the items in file order, each carrying its id, unlike parse_iinf(), whose array is
// indexed by id. Sizes of the variable fields come first in the box and steer how the rest is
// read.
Json::Value CHeifExtract::parse_iloc_atom(CBitStream& reader, std::uint64_t box_end) {
  PositionGuard guard(reader);
  BoxFields fields(reader, box_end, "iloc", log_);
  const std::uint32_t version = fields.u(8);
  fields.u(24);
  // Each size is a 4-bit count of bytes: a byte 0x44 means 4-byte offsets and 4-byte lengths. The
  // fourth is an index size in versions 1 and 2 alone and is otherwise ignored.
  const int offset_size = static_cast<int>(fields.u(4));
  const int length_size = static_cast<int>(fields.u(4));
  const int base_offset_size = static_cast<int>(fields.u(4));
  const int fourth = static_cast<int>(fields.u(4));
  const bool indexed = version == 1 || version == 2;
  const int index_size = indexed ? fourth : 0;
  // Four bits can say up to 15, but u64() takes at most 64 bits, which is 8 bytes.
  if (std::max({offset_size, length_size, base_offset_size, index_size}) > 8)
    fail(log_, kBoxTooBig, "parse_iloc_atom(): a field size above 8 bytes");
  // Size 0 means the field is absent and counts as 0; u64() must not be asked for 0 bits.
  const auto sized = [&](int bytes) -> std::uint64_t { return bytes == 0 ? 0 : fields.u64(bytes * 8); };

  const std::uint32_t count = fields.u(version == 2 ? 32 : 16);
  Json::Value entries(Json::arrayValue);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t id = 0;
    std::uint32_t method = 0;
    if (version < 2) id = fields.u(16);
    if (version == 2) id = fields.u(32);
    // 12 unused bits and the 4-bit method fill two bytes, which keeps the reader on a byte
    // boundary. The method tells what the offsets count from (in HEIF, 0 is the file and 1 the
    // idat box); it is recorded without being applied here.
    if (indexed) {
      fields.u(12);
      method = fields.u(4);
    }
    fields.u(16);  // data reference index
    const std::uint64_t base = sized(base_offset_size);
    const std::uint32_t extent_count = fields.u(16);
    // Extents whose fields all have size 0 take no room in the box, so
    // their count is not bounded by it: more than one says nothing new.
    if (index_size + offset_size + length_size == 0 && extent_count > 1)
      fail(log_, kBoxTooBig, "parse_iloc_atom(): item %u has %u extents without fields", id, extent_count);
    Json::Value extents(Json::arrayValue);
    for (std::uint32_t e = 0; e < extent_count; ++e) {
      // The index is read to get past it and its value is dropped.
      if (index_size > 0) sized(index_size);
      // Counted from the item's base: base 1000 and offset 24 are recorded as 1024.
      const std::uint64_t offset = sized(offset_size);
      const std::uint64_t length = sized(length_size);
      Json::Value extent(Json::objectValue);
      // A sum that overflows lies outside every file.
      extent["offset"] = Json::UInt64(offset > UINT64_MAX - base ? UINT64_MAX : base + offset);
      extent["length"] = Json::UInt64(length);
      extents.append(std::move(extent));
    }
    Json::Value entry(Json::objectValue);
    entry["id"] = id;
    entry["construction_method"] = method;
    // The first extent is repeated on the entry itself, with 0 and 0 for an item without extents.
    // This must precede the move of extents below, which empties it.
    entry["offset"] = extents.empty() ? Json::Value(Json::UInt64(0)) : extents[0]["offset"];
    entry["length"] = extents.empty() ? Json::Value(Json::UInt64(0)) : extents[0]["length"];
    entry["extents"] = std::move(extents);
    log_->log(kLogDetail, "iloc: item %u, method %u, %u extents, first at %s\n", id, method, extent_count,
              entry["offset"].asString().c_str());
    entries.append(std::move(entry));
  }
  return entries;
}

// Gathers the two halves of item properties: ipco holds the properties, and ipma says which item
// uses which, by their position in ipco. The depth serves the log's indentation only.
Json::Value CHeifExtract::parse_iprp(CBitStream& reader, int depth, std::uint64_t payload_length) {
  PositionGuard guard(reader);
  const std::uint64_t end = byte_at(reader) + payload_length;
  Json::Value result(Json::objectValue);
  while (byte_at(reader) < end) {
    const std::uint64_t child_start = byte_at(reader);
    const Json::Value header = read_box_header(reader, end);
    const std::uint64_t child_end = child_start + header["item_size"].asUInt64();
    const std::string type = header["item_type"].asString();
    if (type == "ipco") {
      // Reset together with ipco_data, which a further ipco box replaces, so that each hvcC_index
      // keeps matching a place in hvcc_locations_.
      hvcc_counter_ = 0;
      hvcc_locations_ = Json::Value(Json::arrayValue);
      result["ipco_data"] = parse_ipco(reader, depth + 1, child_end - byte_at(reader));
    } else if (type == "ipma") {
      // A reference into result, so several ipma boxes add to one array; it is created on the
      // first.
      Json::Value& associations = result["ipma_data"];
      if (associations.isNull()) associations = Json::Value(Json::arrayValue);
      parse_ipma(reader, child_end - byte_at(reader), associations);
    }
    move_to(reader, child_end);
  }
  return result;
}

// Properties are numbered from 1, as ipma refers to them, and slot 0 stays null. The index
// advances for every child, recorded or not: with hvcC, an unknown type and ispe, the ispe is
// still property 3 and slot 2 reads as null.
Json::Value CHeifExtract::parse_ipco(CBitStream& reader, int depth, std::uint64_t payload_length) {
  PositionGuard guard(reader);
  const std::uint64_t end = byte_at(reader) + payload_length;
  Json::Value properties(Json::arrayValue);
  bool irot_read = false;
  for (std::uint32_t index = 1; byte_at(reader) < end; ++index) {
    const std::uint64_t child_start = byte_at(reader);
    const Json::Value header = read_box_header(reader, end);
    const std::uint64_t child_end = child_start + header["item_size"].asUInt64();
    const std::uint64_t payload = byte_at(reader);
    const std::string type = header["item_type"].asString();
    log_->log(kLogDetail, "%*sproperty %u: %s\n", depth * 2, "", index, type.c_str());
    Json::Value entry(Json::objectValue);
    entry["type"] = type;
    if (type == "colr") {
      entry["colr"] = parse_colr(reader, index, child_end - payload);
      properties[index] = entry;
    } else if (type == "irot") {
      // rotation_ holds a single value, so the first irot decides. A later one still uses up its
      // index.
      if (!irot_read) {
        entry["irot"] = parse_irot(reader, child_end);
        properties[index] = entry;
        irot_read = true;
      } else {
        log_->log(kLogWarning, "Skipping additional IROT atom\n");
      }
    } else if (type == "ispe") {
      entry["ispe"] = parse_ispe(reader, child_end);
      properties[index] = entry;
    } else if (type == "hvcC") {
      // Counts hvcC boxes from 0, apart from the property index: with ispe, hvcC, hvcC as
      // properties 1, 2 and 3, the last two get 0 and 1, their places in hvcc_locations_.
      entry["hvcC_index"] = hvcc_counter_++;
      entry["offset"] = Json::UInt64(payload);
      entry["length"] = Json::UInt64(child_end - payload);
      Json::Value location(Json::objectValue);
      location["offset"] = entry["offset"];
      location["length"] = entry["length"];
      hvcc_locations_.append(location);
      properties[index] = entry;
    } else if (type == "auxC") {
      // Called for its check alone, which raises on an alpha plane; the property's slot stays
      // null.
      parse_auxc(reader, child_end);
    }
    move_to(reader, child_end);
  }
  return properties;
}

// Fills the caller's array by item id, the way item_nclx() looks it up. If an item is listed
// twice, the later list replaces the earlier.
void CHeifExtract::parse_ipma(CBitStream& reader, std::uint64_t payload_length, Json::Value& associations) {
  PositionGuard guard(reader);
  BoxFields fields(reader, byte_at(reader) + payload_length, "ipma", log_);
  const std::uint32_t version = fields.u(8);
  const std::uint32_t flags = fields.u(24);
  const std::uint32_t count = fields.u(32);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t id = fields.u(version == 0 ? 16 : 32);
    const std::uint32_t n = fields.u(8);
    Json::Value list(Json::arrayValue);
    for (std::uint32_t j = 0; j < n; ++j) {
      Json::Value association(Json::objectValue);
      // One bit and then 7 or 15, so an association takes one or two whole bytes. 0x83 gives
      // essential 1 and index 3; with flag bit 0 set, 0x8003 gives the same.
      association["essential"] = fields.u(1);
      association["index"] = fields.u((flags & 1) ? 15 : 7);
      list.append(association);
    }
    associations[id] = list;
  }
}

// Keeps the dimg list of the primary item and the cdsc lists of all items, within the limit
// read_cdsc() sets. Version 0 has 16-bit item ids, later versions 32-bit ones.
Json::Value CHeifExtract::parse_iref(CBitStream& reader, int depth, std::uint64_t payload_length) {
  PositionGuard guard(reader);
  const std::uint64_t end = byte_at(reader) + payload_length;
  const int version = read_version_and_flags(reader, end, "iref")["version"].asInt();
  Json::Value result(Json::objectValue);
  while (byte_at(reader) < end) {
    const std::uint64_t child_start = byte_at(reader);
    const Json::Value header = read_box_header(reader, end);
    const std::uint64_t child_end = child_start + header["item_size"].asUInt64();
    const std::string type = header["item_type"].asString();
    log_->log(kLogDetail, "%*sreference %s\n", depth * 2, "", type.c_str());
    if (type == "dimg") {
      std::int64_t from = 0;
      Json::Value to = parse_dimg(from, reader, version > 0, child_end);
      // Only the primary item's, so pitm must come first in the meta box.
      if (from == primary_item_id_) {
        Json::Value dimg(Json::objectValue);
        dimg["from_item_id"] = Json::Int64(from);
        dimg["to_items"] = to;
        result["dimg_data"] = dimg;
      }
    } else if (type == "cdsc") {
      // The slot may still be null here; it becomes an object when read_cdsc() adds its first key.
      read_cdsc(reader, version > 0, child_end, result["cdsc_data"]);
    }
    move_to(reader, child_end);
  }
  return result;
}

// Hands back the referring item through from_id, and the ids it is derived from in file order,
// which matters because a grid places its tiles by that order. The count has 16 bits whatever the
// width of the ids.
Json::Value CHeifExtract::parse_dimg(std::int64_t& from_id, CBitStream& reader, bool large_ids,
                                     std::uint64_t box_end) {
  PositionGuard guard(reader);
  BoxFields fields(reader, box_end, "dimg", log_);
  const int id_bits = large_ids ? 32 : 16;
  from_id = fields.u(id_bits);
  const std::uint32_t count = fields.u(16);
  Json::Value to(Json::arrayValue);
  for (std::uint32_t i = 0; i < count; ++i) to.append(fields.u(id_bits));
  log_->log(kLogDetail, "dimg from %lld to %u items\n", static_cast<long long>(from_id), count);
  return to;
}

// Which items a metadata item describes, by the item's id in decimal.
// Several cdsc boxes of one item add up. Each box and each id counts
// towards kMaxDescriptions; past it the rest are passed over, so a file
// cannot make the tree grow without bound.
void CHeifExtract::read_cdsc(CBitStream& reader, bool large_ids, std::uint64_t box_end, Json::Value& descriptions) {
  PositionGuard guard(reader);
  BoxFields fields(reader, box_end, "cdsc", log_);
  const int id_bits = large_ids ? 32 : 16;
  const std::uint32_t from = fields.u(id_bits);
  const std::uint32_t count = fields.u(16);
  // Takes one place of the allowance, or returns false if none is left. The first refusal warns
  // and pushes the counter one past the limit, so neither test matches again and the warning
  // appears once per parse.
  const auto room = [&] {
    if (descriptions_read_ < kMaxDescriptions) return ++descriptions_read_, true;
    if (descriptions_read_ == kMaxDescriptions) {
      log_->log(kLogWarning, "cdsc: more than %u references, the rest passed over\n", kMaxDescriptions);
      ++descriptions_read_;
    }
    return false;
  };
  // The box itself takes a place, since even one with no ids would add a key. A box with 2 ids
  // uses 3 places.
  if (!room()) return;
  Json::Value& described = descriptions[std::to_string(from)];
  if (described.isNull()) described = Json::Value(Json::arrayValue);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t to = fields.u(id_bits);
    if (!room()) return;
    described.append(to);
  }
  log_->log(kLogDetail, "cdsc from %u to %u items\n", from, count);
}

// Files the colour data by property index, in icc_profiles_ or nclx_colours_; item_nclx() later
// finds it there through an item's associations.
Json::Value CHeifExtract::parse_colr(CBitStream& reader, std::uint32_t property_index,
                                     std::uint64_t payload_length) {
  PositionGuard guard(reader);
  const std::uint64_t end = byte_at(reader) + payload_length;
  BoxFields fields(reader, end, "colr", log_);
  const std::string colour_type = fields.fourcc();
  const std::uint64_t start = byte_at(reader);
  // Copied straight from the file's bytes. The range is in order because fourcc() has raised if
  // the box had no room for the type, and the box end was checked against its parent.
  const std::string payload(reinterpret_cast<const char*>(data_.data() + start), end - start);
  Json::Value result(Json::objectValue);
  result["color_param_type"] = colour_type;
  // An ICC profile carries its signature "acsp"; colour parameters do not.
  if (payload.find("acsp") != std::string::npos) {
    // The payload is tested before the type, so a box of any colour type that holds the signature
    // is kept as a profile.
    icc_profiles_[property_index] = payload;
    result["icc_profile"] = payload;
  } else if (colour_type == "nclx" && payload.size() >= 7) {
    // The casts to unsigned come before the shift because char may be signed, and a byte of 0x80
    // or more would spread its sign over the result. Bytes 00 09 give 9.
    const auto u16 = [&](std::size_t at) {
      return static_cast<std::uint16_t>(static_cast<std::uint8_t>(payload[at]) << 8 |
                                        static_cast<std::uint8_t>(payload[at + 1]));
    };
    ColourDescription nclx;
    nclx.source = ColourSource::nclx;
    nclx.primaries = u16(0);
    nclx.transfer = u16(2);
    nclx.matrix = u16(4);
    // The flag is the top bit of the seventh byte, hence the size test above: three 16-bit codes
    // and this byte make 7.
    nclx.full_range = (static_cast<std::uint8_t>(payload[6]) & 0x80) != 0;
    nclx_colours_[property_index] = nclx;
    result["colour_primaries"] = nclx.primaries;
    result["transfer_characteristics"] = nclx.transfer;
    result["matrix_coefficients"] = nclx.matrix;
    result["full_range_flag"] = nclx.full_range;
  }
  log_->log(kLogDetail, "colr %s, %zu bytes\n", colour_type.c_str(), payload.size());
  return result;
}

Json::Value CHeifExtract::parse_irot(CBitStream& reader, std::uint64_t box_end) {
  PositionGuard guard(reader);
  BoxFields fields(reader, box_end, "irot", log_);
  fields.u(6);
  // The low two bits count quarter turns, 0 to 3. The member keeps the turns and the tree gets
  // degrees: 3 becomes 270.
  rotation_ = static_cast<std::int32_t>(fields.u(2));
  Json::Value result(Json::objectValue);
  result["rotation_deg_ccw"] = rotation_ * 90;
  return result;
}

// The size stands after 4 bytes of version and flags, which are read first to move the reader past
// them.
Json::Value CHeifExtract::parse_ispe(CBitStream& reader, std::uint64_t box_end) {
  PositionGuard guard(reader);
  read_version_and_flags(reader, box_end, "ispe");
  BoxFields fields(reader, box_end, "ispe", log_);
  Json::Value result(Json::objectValue);
  result["width"] = fields.u(32);
  result["height"] = fields.u(32);
  log_->log(kLogDetail, "ispe %ux%u\n", result["width"].asUInt(), result["height"].asUInt());
  return result;
}

void CHeifExtract::parse_auxc(CBitStream& reader, std::uint64_t box_end) {
  PositionGuard guard(reader);
  read_version_and_flags(reader, box_end, "auxC");
  BoxFields fields(reader, box_end, "auxC", log_);
  std::string aux_type;
  // Stops at 27 characters, one more than the alpha type has, so a longer type such as one ending
  // in "auxid:10" still compares as different while the text stays short. The bytes_left() test
  // accepts a type that ends with the box and has no NUL.
  while (aux_type.size() < 27 && fields.bytes_left() > 0) {
    const char c = static_cast<char>(fields.u(8));
    if (c == '\0') break;
    aux_type.push_back(c);
  }
  log_->log(kLogDetail, "auxC %s\n", aux_type.c_str());
  if (aux_type == kAlphaAuxType)
    fail(log_, kAlphaPlane, "%s: Failed!!! err=%s", "parse_auxc()", "alpha plane is not supported");
}

}  // namespace xh
