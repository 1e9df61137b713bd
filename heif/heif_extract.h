// CHeifExtract: the parser of one HEIF file, made anew for every parse of an
// image handle. It copies the file, walks its boxes into a tree of
// Json::Value (box_parser.cpp), picks the items of the primary image and
// builds one start-coded HEVC stream per tile (item_extract.cpp), and plans
// the canvas the tiles are decoded into (tile_plan.cpp).
#pragma once

#include <json/json.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "heif/colour_matrix.h"
#include "heif/errors.h"

namespace xh {

class CBitStream;
class CByteStream;
class CLogBase;
class CWriterMem;
struct SpsFormat;

// A buffer the parser owns: a parameter-set entry or a tile stream.
using ZR_BUF_STRUCT = std::vector<std::uint8_t>;

// One hvcC property: its parameter sets, each behind a 4-byte start code,
// and what its fixed part states about the stream.
struct HvcConfig {
  std::vector<ZR_BUF_STRUCT> vps, sps, pps;
  int nal_length_size = 4;  // bytes of each NAL unit length in the items
  int chroma_format = 0;    // chroma_format_idc
  int bit_depth_luma = 8;
  int bit_depth_chroma = 8;
};

// What the tile check decided about the canvas, and the canvas once the
// tiles are decoded.
struct TilePlan {
  int format = 0;  // chroma_format_idc: 1 (4:2:0) or 2 (4:2:2)
  int luma_bytes = 0;
  int chroma_bytes = 0;
  std::int32_t canvas_width = 0;  // the image size rounded up to even
  std::int32_t canvas_height = 0;
  std::uint64_t canvas_size = 0;  // bytes of the Y, Cb and Cr planes
  bool full_range = false;        // the nclx property's flag, else the first tile's VUI's
  ColourDescription colour;       // the nclx property's, else the first tile's VUI's
  std::uint8_t* canvas = nullptr; // owned by the parser; null until decoded
};

// Appends `item` to `stream` with each NAL unit length field (length_size
// bytes: 1, 2 or 4) replaced by the start code 00 00 00 01. A length that
// runs past the item takes what is left; a tail shorter than a length field
// is kept as it stands.
void set_NAL_start_codes(ZR_BUF_STRUCT& stream, const ZR_BUF_STRUCT& item, int length_size);

class CHeifExtract {
 public:
  // Copies data[0, length); length below 2^29.
  CHeifExtract(const std::uint8_t* data, std::int32_t length, CLogBase* log);
  ~CHeifExtract();
  CHeifExtract(const CHeifExtract&) = delete;
  CHeifExtract& operator=(const CHeifExtract&) = delete;

  // Walks the whole file into the box tree (tree()); raises a zr_error.
  void parse_boxes();
  // Walks the file and builds the tile streams; 0, or raises a zr_error.
  int extract_tiles();
  // Checks every tile's format and plans the canvas; with `decode`, also
  // decodes every tile into a canvas of at most max_pixels pixels, which
  // the parser keeps (tile_decoding.cpp). Raises zr_error 148 for any
  // refused tile or failed decode, and decode_cancelled when `cancel`,
  // asked before every tile and after the last, says to stop. The first
  // call leaves the grid size rounded up to even, as the canvas has it.
  TilePlan decode_tiles_to_yuv_mem(bool decode, std::uint64_t max_pixels, const CancelPoll& cancel = {});
  std::int32_t decode_time_ms() const { return decode_time_ms_; }

  // What the walk recorded: {"meta_box": {...}}.
  const Json::Value& tree() const { return tree_; }
  // The tiles in grid order (one for a single image): the item each is cut
  // from, its coded stream and its decoder configuration. A grid that names
  // an item twice has it twice, sharing one stream.
  std::size_t tile_count() const { return tile_items_.size(); }
  const std::vector<std::uint32_t>& tile_items() const { return tile_items_; }
  const ZR_BUF_STRUCT& tile(std::size_t i) const { return item_streams_.at(tile_items_.at(i)).stream; }
  const HvcConfig& tile_config(std::size_t i) const {
    return configs_.at(item_streams_.at(tile_items_.at(i)).config);
  }
  std::int64_t primary_item_id() const { return primary_item_id_; }  // -1 without pitm
  std::int32_t image_width() const { return image_width_; }
  std::int32_t image_height() const { return image_height_; }
  std::int32_t grid_width() const { return grid_width_; }
  std::int32_t grid_height() const { return grid_height_; }
  std::int32_t tile_width() const { return tile_width_; }
  std::int32_t tile_height() const { return tile_height_; }
  std::int32_t rotation() const { return rotation_; }  // quarter turns ccw, -1 without irot
  // The image's ICC profile, empty without one.
  const std::string& icc_profile() const;
  std::uint32_t icc_property_index() const { return icc_property_index_; }
  const std::vector<std::uint8_t>& exif() const { return exif_; }
  // The picture's colour description, known once the tiles were checked.
  const ColourDescription& colour() const { return colour_; }
  const std::vector<std::uint8_t>& xmp() const { return xmp_; }

 private:
  // The box walk (box_parser.cpp).
  Json::Value show_top_level_atoms(CBitStream& reader, int depth, std::uint64_t length, std::uint64_t start);
  Json::Value walk_segment(CBitStream& reader, int depth, std::uint64_t begin, std::uint64_t end);
  Json::Value read_box_header(CBitStream& reader, std::uint64_t segment_end);
  Json::Value read_version_and_flags(CBitStream& reader, std::uint64_t box_end, const char* box);
  Json::Value parse_pitm(CBitStream& reader, std::uint64_t box_end);
  Json::Value parse_iinf(CByteStream& cursor, std::uint64_t payload_offset);
  Json::Value parse_iloc_atom(CBitStream& reader, std::uint64_t box_end);
  Json::Value parse_iprp(CBitStream& reader, int depth, std::uint64_t payload_length);
  Json::Value parse_ipco(CBitStream& reader, int depth, std::uint64_t payload_length);
  void parse_ipma(CBitStream& reader, std::uint64_t payload_length, Json::Value& associations);
  Json::Value parse_iref(CBitStream& reader, int depth, std::uint64_t payload_length);
  Json::Value parse_dimg(std::int64_t& from_id, CBitStream& reader, bool large_ids, std::uint64_t box_end);
  void read_cdsc(CBitStream& reader, bool large_ids, std::uint64_t box_end, Json::Value& descriptions);
  Json::Value parse_colr(CBitStream& reader, std::uint32_t property_index, std::uint64_t payload_length);
  Json::Value parse_irot(CBitStream& reader, std::uint64_t box_end);
  Json::Value parse_ispe(CBitStream& reader, std::uint64_t box_end);
  void parse_auxc(CBitStream& reader, std::uint64_t box_end);

  // Item extraction (item_extract.cpp).
  int parse_hvcc();
  void extract_hvcc(const Json::Value& hvcc, HvcConfig& config);
  Json::Value find_item_res(const Json::Value& associations, const Json::Value& properties);
  ZR_BUF_STRUCT item_bytes(CByteStream& cursor, const Json::Value& location);
  // Whether a metadata item describes the primary image (or one of the
  // items it is derived from), says nothing, or describes another image.
  enum class Describes { other = 0, unstated = 1, primary = 2 };
  Describes described_image(std::uint32_t metadata_id, const std::set<std::uint32_t>& derived_from) const;
  ZR_BUF_STRUCT exif_blob(const ZR_BUF_STRUCT& item);
  void add_tile_item(std::uint32_t id, CByteStream& cursor, const Json::Value& location);
  // The tile decoding (tile_decoding.cpp).
  void place_tiles_by_decoded_size(const std::vector<const SpsFormat*>& formats);
  void check_grid_is_covered();
  std::uint32_t item_icc_index(std::uint32_t id) const;
  void choose_icc_profile();

  // The colour description (colour_choice.cpp).
  const ColourDescription* item_nclx(std::uint32_t id) const;
  ColourDescription choose_colour(const ColourDescription& first_tile_vui) const;

  std::vector<std::uint8_t> data_;
  CLogBase* log_;
  std::int32_t length_;
  Json::Value tree_;
  std::vector<HvcConfig> configs_;
  struct ItemStream {
    ZR_BUF_STRUCT stream;
    std::size_t config = 0;
  };
  std::map<std::uint32_t, ItemStream> item_streams_;  // by item id
  std::vector<std::uint32_t> tile_items_;
  std::uint64_t item_bytes_read_ = 0;
  Json::Value hvcc_locations_{Json::arrayValue};  // {offset, length} of each hvcC payload
  std::int64_t primary_item_id_ = -1;
  std::int32_t hvc1_count_ = 0;
  std::int32_t grid_count_ = 0;
  std::int32_t hvcc_counter_ = 0;
  bool tile_ispes_differ_ = false;  // the grid's tiles do not share one ispe
  bool wide_item_ids_ = false;  // an infe of version 3 or above: 32-bit item ids
  static constexpr std::uint32_t kMaxDescriptions = 65536;
  std::uint32_t descriptions_read_ = 0;  // cdsc references recorded by this walk
  std::int32_t image_width_ = 0;
  std::int32_t image_height_ = 0;
  std::int32_t grid_width_ = 0;
  std::int32_t grid_height_ = 0;
  std::int32_t tile_width_ = 0;
  std::int32_t tile_height_ = 0;
  std::int32_t rotation_ = -1;
  std::map<std::uint32_t, std::string> icc_profiles_;  // by colr property index
  std::uint32_t icc_property_index_ = 0;
  std::map<std::uint32_t, ColourDescription> nclx_colours_;  // by colr property index
  ColourDescription colour_;
  std::vector<std::uint8_t> exif_;
  std::vector<std::uint8_t> xmp_;
  std::unique_ptr<CWriterMem> writer_;  // the canvas
  std::int32_t decode_time_ms_ = 0;
};

}  // namespace xh
