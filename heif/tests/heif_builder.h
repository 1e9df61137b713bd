// Writes HEIF files for the tests and the fuzz seeds: ftyp, a meta box (hdlr,
// pitm, iinf/infe, iref, iprp with ipco and ipma, iloc, idat) and an mdat.
// Every version and field size the parser has to read is a choice of the
// file description, so one description can be written in each of them. It
// also takes coded images out of heif-enc's files, to wrap them into the
// layouts phones write.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace heif_test {

using Bytes = std::vector<std::uint8_t>;

Bytes be(std::uint64_t value, int bytes);
Bytes text(std::string_view s);  // without a NUL
Bytes operator+(Bytes a, const Bytes& b);

Bytes box(std::string_view type, const Bytes& payload);
Bytes large_box(std::string_view type, const Bytes& payload);  // size 1, then a 64-bit size
Bytes full_box(std::string_view type, int version, std::uint32_t flags, const Bytes& payload);

// Property boxes.
Bytes ispe(std::uint32_t width, std::uint32_t height);
Bytes irot(unsigned quarter_turns_ccw);
Bytes imir(unsigned axis);
Bytes clap(std::uint32_t width, std::uint32_t height);
Bytes colr_icc(const Bytes& profile, std::string_view colour_type = "prof");
Bytes colr_nclx();
Bytes pixi(int bits);
Bytes auxc(std::string_view type);
Bytes hvcc(const Bytes& record);

// A decoder configuration record around one VPS, SPS and PPS; an empty one
// has no array.
struct HvccRecord {
  Bytes vps, sps, pps;
  int chroma_format = 1;
  int bit_depth = 8;
  int nal_length_size = 4;
};
Bytes hvcc_record(const HvccRecord& record);

// The payload of a grid item.
Bytes grid_descriptor(std::uint32_t rows, std::uint32_t columns, std::uint32_t width, std::uint32_t height);

struct Item {
  std::uint32_t id = 0;
  std::string type;  // four characters
  Bytes data;
  std::vector<Bytes> properties;  // whole property boxes; equal ones are stored once
  bool in_idat = false;
  unsigned extents = 1;  // the data cut into this many extents
  bool located = true;   // false: no iloc entry, no data written
  bool hidden = false;   // not to be shown on its own (a tile, a metadata item)
};

struct Reference {
  std::string type;  // "dimg", "thmb", "cdsc", ...
  std::uint32_t from = 0;
  std::vector<std::uint32_t> to;
};

// How the boxes are written.
struct Layout {
  int pitm_version = 0;
  int iinf_version = 0;
  int infe_version = 2;
  int iloc_version = 1;  // 0 cannot place items in idat
  int iloc_offset_size = 4;
  int iloc_length_size = 4;
  int iloc_base_offset_size = 0;  // when set, each item's data start is its base offset
  int iref_version = 0;
  int ipma_version = 0;
  int ipma_flags = 0;  // bit 0: 15-bit property indexes
  bool iref_before_pitm = false;
  bool data_in_reverse = false;  // mdat holds the items' data last item first
};

struct HeifFile {
  std::uint32_t primary = 0;
  std::vector<Item> items;
  std::vector<Reference> references;
  std::vector<Bytes> loose_properties;  // in ipco but no item's
  Layout layout;
};

Bytes write_heif(const HeifFile& file);

// A coded image of a HEIF file: its hvcC payload, its ispe size and data.
struct CodedImage {
  std::uint32_t id = 0;
  Bytes hvcc;
  std::uint32_t width = 0, height = 0;
  Bytes data;
};

// The parameter sets of an hvcC record, each behind a start code, or with
// a 4-byte length as item data carries units.
Bytes parameter_sets(const Bytes& record, bool start_codes);

// Every hvc1 item of a HEIF file, in item order.
std::vector<CodedImage> coded_images(const Bytes& file);
// The data of the file's first Exif item, or nothing.
Bytes exif_item(const Bytes& file);

// A box of a written file: where it starts, its size and its header's size,
// and its path of types from the top ("meta/iprp/ipco/ispe").
struct BoxSpan {
  std::string path;
  std::size_t offset = 0;
  std::size_t size = 0;
  std::size_t header = 0;
};

// The boxes of a file, parents before children, going into the containers
// the builder writes (meta, iinf, iref, iprp, ipco).
std::vector<BoxSpan> list_boxes(const Bytes& file);

Bytes read_file(const std::string& path);

}  // namespace heif_test

namespace heif_test {

// An hvc1 item of `image`, with its hvcC and ispe.
Item coded_item(std::uint32_t id, const CodedImage& image);

// The layout phones write: items 1 to n are the tiles in raster order
// (hidden), item n + 1 the primary grid (its descriptor in idat), then, when
// given, the thumbnail (thmb), the Exif item and the XMP packet as a mime
// item (both cdsc of the grid, hidden).
HeifFile phone_grid(const std::vector<CodedImage>& tiles, unsigned columns, unsigned rows, std::uint32_t width,
                    std::uint32_t height, const CodedImage* thumbnail, const Bytes& exif, const Bytes& xmp);

}  // namespace heif_test
