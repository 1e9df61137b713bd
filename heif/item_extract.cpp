// Item extraction: from the box tree, the items that make up the primary
// image, its size and its tiles' size, one start-coded HEVC stream per tile
// in grid order, the ICC profile, and the Exif and XMP blobs.
#include <algorithm>
#include <cstring>
#include <set>

#include "heif/errors.h"
#include "heif/heif_extract.h"
#include "heif/heif_log.h"
#include "heif/readers/byte_stream.h"

namespace xh {
namespace {

constexpr std::uint8_t kStartCode[4] = {0, 0, 0, 1};
constexpr char kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
// The XMP namespace identifier with its NUL, as an XMP APP1 marker opens.
constexpr char kXmpNamespace[] = "http://ns.adobe.com/xap/1.0/";
constexpr std::size_t kHvccFixedBytes = 23;
enum NalType { kVps = 32, kSps = 33, kPps = 34 };
// The largest side an item may state: even after rounding up to even it
// fits the int32 sizes of the planes record.
constexpr std::uint64_t kMaxSide = 0x7FFFFFFE;
// Item data comes from the file, so in a sound file it adds up to at most
// the file's length. Tiles that share their bytes may take more, but no more
// than this many times the file: extents that overlap without end would
// otherwise copy the file over and over.
constexpr std::uint64_t kItemBytesPerFileByte = 4;

std::uint32_t be(const std::uint8_t* p, int bytes) {
  std::uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) value = (value << 8) | p[i];
  return value;
}

}  // namespace

void set_NAL_start_codes(ZR_BUF_STRUCT& stream, const ZR_BUF_STRUCT& item, int length_size) {
  const std::size_t n = static_cast<std::size_t>(length_size);
  std::size_t at = 0;
  while (item.size() - at >= n) {
    const std::size_t length = be(item.data() + at, length_size);
    at += n;
    const std::size_t take = std::min(length, item.size() - at);
    stream.insert(stream.end(), kStartCode, kStartCode + 4);
    stream.insert(stream.end(), item.begin() + static_cast<std::ptrdiff_t>(at),
                  item.begin() + static_cast<std::ptrdiff_t>(at + take));
    at += take;
  }
  stream.insert(stream.end(), item.begin() + static_cast<std::ptrdiff_t>(at), item.end());
}

int CHeifExtract::extract_tiles() {
  parse_boxes();
  const Json::Value& root = tree_;
  const Json::Value& meta = root["meta_box"];
  if (!meta.isMember("iloc_item_data"))
    fail(log_, kNoItemLocation, "%s: Failed!!! err=%s", "extract_tiles()", "could not find iloc");
  if (!meta.isMember("iinf_item_data"))
    fail(log_, kNoItemInfo, "%s: Failed!!! err=%s", "extract_tiles()", "could not find iinf");
  if (parse_hvcc() == 0)
    fail(log_, kNoDecoderConfig, "%s: Failed!!! err=%s", "extract_tiles()", "could not find any hvcC");

  // A 32-bit primary id in a file whose items carry 16-bit ids names no
  // item; cutting it to 16 bits would pick another one.
  if (primary_item_id_ > 0xFFFF && !wide_item_ids_)
    fail(log_, kNoTiles, "%s: the primary item id %lld is wider than the file's item ids", "extract_tiles()",
         static_cast<long long>(primary_item_id_));

  CByteStream cursor(data_.data(), static_cast<std::uint64_t>(length_));
  // Without a grid, two coded images are the primary image and its
  // thumbnail (or an auxiliary image): only the primary one is a tile.
  const bool only_primary = grid_count_ == 0 && hvc1_count_ >= 2;
  grid_width_ = grid_height_ = tile_width_ = tile_height_ = 0;
  tile_ispes_differ_ = false;
  exif_.clear();
  xmp_.clear();
  const Json::Value& items = meta["iinf_item_data"];
  const Json::Value& associations = meta["iprp_item_data"]["ipma_data"];
  const Json::Value& properties = meta["iprp_item_data"]["ipco_data"];
  const Json::Value& grid_tiles = meta["iref_data"]["dimg_data"]["to_items"];
  std::set<std::uint32_t> referenced;
  for (const Json::Value& tile : grid_tiles) referenced.insert(tile.asUInt());

  // Metadata that says whom it describes is taken only for the primary
  // image: a gain map's, a depth map's or a thumbnail's would tell of a
  // picture the output does not hold. Among the usable items the first that
  // names the primary image (or an item it is derived from) wins, else the
  // first that names no image at all.
  Describes exif_source = Describes::other;
  Describes xmp_source = Describes::other;
  for (const Json::Value& location : meta["iloc_item_data"]) {
    const std::uint32_t id = location["id"].asUInt();
    const std::string type = items[id]["type"].asString();
    // Metadata belongs to the primary image whatever else the file holds.
    const bool metadata = type == "Exif" || type == "mime";
    if (only_primary && id != primary_item_id_ && !metadata) continue;
    if (type == "mime") {
      const ZR_BUF_STRUCT bytes = item_bytes(cursor, location);
      // A mime item that looks like XML is an XMP packet.
      const Describes source = described_image(id, referenced);
      if (source > xmp_source && !bytes.empty() && bytes[0] == '<') {
        xmp_.assign(kXmpNamespace, kXmpNamespace + sizeof kXmpNamespace);
        xmp_.insert(xmp_.end(), bytes.begin(), bytes.end());
        xmp_source = source;
      }
    } else if (type == "Exif") {
      const Describes source = described_image(id, referenced);
      if (source > exif_source) {
        if (ZR_BUF_STRUCT blob = exif_blob(item_bytes(cursor, location)); !blob.empty()) {
          exif_ = std::move(blob);
          exif_source = source;
        }
      }
    } else if (type == "grid") {
      const Json::Value size = find_item_res(associations[id], properties);
      if (id == primary_item_id_) {
        grid_width_ = size["width"].asInt();
        grid_height_ = size["height"].asInt();
      }
      log_->log(kLogDetail, "grid item %u: %dx%d\n", id, size["width"].asInt(), size["height"].asInt());
    } else if (type == "iovl") {
      fail(log_, kOverlay, "%s: Failed!!! err=%s", "extract_tiles()", "iovl image type  is not supported");
    } else if (type == "hvc1") {
      if (grid_count_ == 0) {
        const Json::Value size = find_item_res(associations[id], properties);
        if (size["width"].asInt() > tile_width_) {
          image_width_ = grid_width_ = tile_width_ = size["width"].asInt();
          image_height_ = grid_height_ = tile_height_ = size["height"].asInt();
        }
      } else if (referenced.count(id) == 0) {
        log_->log(kLogDetail, "Item id %d is not referenced to in dimg_data, skipping\n", static_cast<int>(id));
        continue;
      } else {
        const Json::Value size = find_item_res(associations[id], properties);
        if (tile_width_ != 0 && (size["width"].asInt() != tile_width_ || size["height"].asInt() != tile_height_))
          tile_ispes_differ_ = true;
        tile_width_ = size["width"].asInt();
        tile_height_ = size["height"].asInt();
      }
      add_tile_item(id, cursor, location);
    } else {
      log_->log(kLogDetail, "Ignoring item %s\n", type.c_str());
    }
  }

  tile_items_.clear();
  if (grid_count_ == 0) {
    // At most one coded image passed the filter: the image itself.
    for (const auto& [id, stream] : item_streams_) tile_items_.push_back(id);
  } else {
    // The grid's own order, row by row; a tile named twice is decoded twice.
    for (const Json::Value& tile : grid_tiles) {
      const std::uint32_t id = tile.asUInt();
      if (item_streams_.count(id) == 0)
        fail(log_, kNoTiles, "%s: grid tile %u is not a coded image of the file", "extract_tiles()", id);
      tile_items_.push_back(id);
    }
  }
  if (tile_items_.empty()) fail(log_, kNoTiles, "%s: did not find any tiles to decode", "extract_tiles()");
  choose_icc_profile();
  log_->log(kLogTiming, "PARSE FINISHED\n");
  return 0;
}

void CHeifExtract::add_tile_item(std::uint32_t id, CByteStream& cursor, const Json::Value& location) {
  const ZR_BUF_STRUCT bytes = item_bytes(cursor, location);
  const Json::Value& root = tree_;
  const Json::Value& properties = root["meta_box"]["iprp_item_data"]["ipco_data"];
  std::int64_t config = -1;
  for (const Json::Value& association : root["meta_box"]["iprp_item_data"]["ipma_data"][id]) {
    const Json::Value& property = properties[association["index"].asUInt()];
    if (property["type"].asString() == "hvcC") config = property["hvcC_index"].asInt();
  }
  if (config < 0 || static_cast<std::size_t>(config) >= configs_.size())
    fail(log_, kNoDecoderConfig, "extract_tiles(): item %u has no decoder configuration", id);
  const HvcConfig& hvcc = configs_[static_cast<std::size_t>(config)];
  if (hvcc.vps.empty() || hvcc.sps.empty() || hvcc.pps.empty())
    fail(log_, kNoDecoderConfig, "extract_tiles(): the decoder configuration of item %u lacks a parameter set", id);
  if (hvcc.nal_length_size == 3)
    fail(log_, kNoDecoderConfig, "extract_tiles(): item %u states NAL lengths of 3 bytes", id);

  ItemStream& tile = item_streams_[id];
  tile.stream.clear();
  tile.config = static_cast<std::size_t>(config);
  for (const auto* sets : {&hvcc.vps, &hvcc.sps, &hvcc.pps})
    for (const ZR_BUF_STRUCT& unit : *sets) tile.stream.insert(tile.stream.end(), unit.begin(), unit.end());
  set_NAL_start_codes(tile.stream, bytes, hvcc.nal_length_size);
}

ZR_BUF_STRUCT CHeifExtract::item_bytes(CByteStream& cursor, const Json::Value& location) {
  const std::uint32_t id = location["id"].asUInt();
  const std::uint32_t method = location["construction_method"].asUInt();
  const Json::Value& root = tree_;
  const Json::Value& idat = root["meta_box"]["idat_data"];
  // Method 1 counts offsets from the start of the meta box's idat payload.
  if (method > 1 || (method == 1 && idat.isNull()))
    fail(log_, kItemData, "extract_tiles(): the data of item %u is not in the file (construction method %u)", id,
         method);
  ZR_BUF_STRUCT bytes;
  for (const Json::Value& extent : location["extents"]) {
    std::uint64_t offset = extent["offset"].asUInt64();
    const std::uint64_t length = extent["length"].asUInt64();
    if (method == 1) {
      const std::uint64_t idat_length = idat["length"].asUInt64();
      if (offset > idat_length || length > idat_length - offset)
        fail(log_, kReadPastEnd, "extract_tiles(): item %u runs past its idat box", id);
      offset += idat["offset"].asUInt64();
    }
    if (length > kItemBytesPerFileByte * static_cast<std::uint64_t>(length_) - item_bytes_read_)
      fail(log_, kItemData, "extract_tiles(): the items take more bytes than the file can hold");
    if (offset > static_cast<std::uint64_t>(length_)) raise_zr_error(kSeekPastEnd, "Cannot seek beyond buffer size");
    cursor.seek(static_cast<std::int64_t>(offset), 0);
    const std::uint8_t* p = cursor.read(length);
    bytes.insert(bytes.end(), p, p + length);
    item_bytes_read_ += length;
  }
  return bytes;
}

ZR_BUF_STRUCT CHeifExtract::exif_blob(const ZR_BUF_STRUCT& item) {
  ZR_BUF_STRUCT blob;
  if (item.empty()) return blob;
  // The first four bytes give the TIFF header's offset; the header itself
  // is found by looking, as writers disagree on that field.
  if (item.size() < 4) {
    log_->log(kLogError, "Illegal exif\n");
    return blob;
  }
  const std::uint8_t* body = item.data() + 4;
  const std::size_t size = item.size() - 4;
  for (std::size_t at = 0; at < 16 && at + sizeof kExifHeader <= size; ++at) {
    if (std::memcmp(body + at, kExifHeader, sizeof kExifHeader) == 0) {
      blob.assign(body + at, body + size);
      return blob;
    }
  }
  if (size >= 2 && ((body[0] == 'I' && body[1] == 'I') || (body[0] == 'M' && body[1] == 'M'))) {
    blob.assign(kExifHeader, kExifHeader + sizeof kExifHeader);
    blob.insert(blob.end(), body, body + size);
    return blob;
  }
  log_->log(kLogError, "Illegal exif\n");
  return blob;
}

CHeifExtract::Describes CHeifExtract::described_image(std::uint32_t metadata_id,
                                                      const std::set<std::uint32_t>& derived_from) const {
  const Json::Value& root = tree_;
  const Json::Value& descriptions = root["meta_box"]["iref_data"]["cdsc_data"];
  const std::string key = std::to_string(metadata_id);
  if (!descriptions.isObject() || !descriptions.isMember(key)) return Describes::unstated;
  for (const Json::Value& described : descriptions[key]) {
    const std::uint32_t id = described.asUInt();
    if (id == primary_item_id_ || derived_from.count(id) != 0) return Describes::primary;
  }
  return Describes::other;
}

Json::Value CHeifExtract::find_item_res(const Json::Value& associations, const Json::Value& properties) {
  const char* where = "CHeifExtract::find_item_res()";
  try {
    for (const Json::Value& association : associations) {
      const Json::Value& property = properties[association["index"].asUInt()];
      if (!property.isMember("ispe")) continue;
      const Json::Value& size = property["ispe"];
      const std::uint64_t width = size["width"].asUInt64();
      const std::uint64_t height = size["height"].asUInt64();
      // A side of 0 would divide by zero when the canvas is laid out.
      if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide)
        fail(log_, kNoItemSize, "%s: Failed!!! item size %llux%llu is not usable", where,
             static_cast<unsigned long long>(width), static_cast<unsigned long long>(height));
      return size;
    }
  } catch (const zr_error&) {
    throw;
  } catch (const std::exception& e) {
    log_->log(kLogError, "%s: Failed!!! %s\n", where, e.what());
    raise_zr_error(kNoItemSize, e.what());
  }
  fail(log_, kNoItemSize, "%s: Failed!!! grid resolution was not found", where);
}

int CHeifExtract::parse_hvcc() {
  configs_.clear();
  for (const Json::Value& location : hvcc_locations_) {
    HvcConfig config;
    extract_hvcc(location, config);
    configs_.push_back(std::move(config));
  }
  return static_cast<int>(configs_.size());
}

// The HEVC decoder configuration record of ISO/IEC 14496-15, read only
// inside its own hvcC box.
void CHeifExtract::extract_hvcc(const Json::Value& location, HvcConfig& config) {
  const std::uint64_t offset = location["offset"].asUInt64();
  const std::uint64_t length = location["length"].asUInt64();
  if (offset > static_cast<std::uint64_t>(length_))
    fail(log_, kConfigOutsideFile, "%s: offset=%d > m_buflen=%d", "extract_hvcc()", static_cast<int>(offset),
         length_);
  if (length < kHvccFixedBytes)
    fail(log_, kConfigOutsideFile, "%s: a record of %llu bytes", "extract_hvcc()",
         static_cast<unsigned long long>(length));
  const std::uint8_t* record = data_.data() + offset;
  config.chroma_format = record[16] & 3;
  config.bit_depth_luma = (record[17] & 7) + 8;
  config.bit_depth_chroma = (record[18] & 7) + 8;
  config.nal_length_size = (record[21] & 3) + 1;
  const unsigned arrays = record[22];
  log_->log(kLogDetail, "hvcC: version %u, profile %u, level %u, chroma %d, depth %d/%d, NAL lengths %d, %u arrays\n",
            record[0], record[1] & 31, record[12], config.chroma_format, config.bit_depth_luma,
            config.bit_depth_chroma, config.nal_length_size, arrays);

  std::uint64_t at = kHvccFixedBytes;
  const auto need = [&](std::uint64_t n) {
    if (n > length - at) fail(log_, kConfigOutsideFile, "%s: a parameter set runs past its record", "extract_hvcc()");
  };
  for (unsigned a = 0; a < arrays; ++a) {
    need(3);
    const int type = record[at] & 0x3F;
    const std::uint32_t units = be(record + at + 1, 2);
    at += 3;
    for (std::uint32_t u = 0; u < units; ++u) {
      need(2);
      const std::uint32_t size = be(record + at, 2);
      at += 2;
      need(size);
      ZR_BUF_STRUCT entry(kStartCode, kStartCode + 4);
      entry.insert(entry.end(), record + at, record + at + size);
      at += size;
      if (type == kVps) {
        config.vps.push_back(std::move(entry));
      } else if (type == kSps) {
        config.sps.push_back(std::move(entry));
      } else if (type == kPps) {
        config.pps.push_back(std::move(entry));
      } else {
        log_->log(kLogDetail, "header type Unknown: %d\n", type);
      }
    }
  }
}

std::uint32_t CHeifExtract::item_icc_index(std::uint32_t id) const {
  const Json::Value& root = tree_;
  const Json::Value& properties = root["meta_box"]["iprp_item_data"]["ipco_data"];
  std::uint32_t found = 0;
  for (const Json::Value& association : root["meta_box"]["iprp_item_data"]["ipma_data"][id]) {
    const std::uint32_t index = association["index"].asUInt();
    if (properties[index]["type"].asString() == "colr" && icc_profiles_.count(index) != 0) found = index;
  }
  return found;
}

void CHeifExtract::choose_icc_profile() {
  // The primary image's own profile describes the image; a tile's counts
  // only when the primary item has none (the last tile's wins).
  icc_property_index_ = 0;
  if (primary_item_id_ >= 0 && primary_item_id_ <= UINT32_MAX)
    icc_property_index_ = item_icc_index(static_cast<std::uint32_t>(primary_item_id_));
  if (icc_property_index_ != 0) return;
  for (const std::uint32_t id : tile_items_)
    if (const std::uint32_t index = item_icc_index(id)) icc_property_index_ = index;
}

const std::string& CHeifExtract::icc_profile() const {
  static const std::string none;
  const auto found = icc_profiles_.find(icc_property_index_);
  return found == icc_profiles_.end() ? none : found->second;
}

}  // namespace xh
