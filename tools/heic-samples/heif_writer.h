// Writes HEIF files for tests, fuzz seeds and sample photos: ftyp, a meta
// box with hdlr, pitm, iinf, iref, iprp and iloc (and idat when an item keeps
// its data there), and an mdat with every other item's data. Enough to wrap
// the coded images that heif-enc makes into the layouts phones write (a grid
// of tiles with a thumbnail and an Exif item, rotation, mirror, crop).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::heif_writer {

using Bytes = std::vector<std::uint8_t>;

Bytes be16(std::uint32_t value);
Bytes be32(std::uint32_t value);
Bytes operator+(Bytes a, const Bytes& b);

Bytes box(std::string_view type, const Bytes& payload);
Bytes full_box(std::string_view type, std::uint8_t version, std::uint32_t flags, const Bytes& payload);

// Property boxes.
Bytes ispe(std::uint32_t width, std::uint32_t height);
Bytes irot(unsigned quarter_turns_ccw);
Bytes imir(unsigned axis);
Bytes clap(std::uint32_t width, std::uint32_t height);  // centred, whole pixels
Bytes colr_icc(const Bytes& profile);
Bytes colr_nclx(unsigned primaries, unsigned transfer, unsigned matrix, bool full_range);  // H.273 code points
Bytes hvcc(const Bytes& payload);

// The payload of a "grid" item.
Bytes grid_descriptor(std::uint32_t rows, std::uint32_t columns, std::uint32_t width, std::uint32_t height);

struct Item {
  std::uint32_t id = 0;
  std::string type;  // four characters
  Bytes data;
  bool in_idat = false;
  bool hidden = false;
  std::vector<Bytes> properties;  // whole property boxes; equal ones are stored once
  unsigned extents = 1;           // the data split into this many extents
};

struct Reference {
  std::string type;  // "dimg", "thmb", "cdsc"
  std::uint32_t from = 0;
  std::vector<std::uint32_t> to;
};

struct File {
  std::uint32_t primary = 0;
  std::vector<Item> items;
  std::vector<Reference> references;
};

Bytes write_heif(const File& file);

// A coded image of a HEIF file: its decoder configuration, size and data.
struct CodedImage {
  std::uint32_t id = 0;
  Bytes hvcc;  // the hvcC payload
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Bytes data;
};

// Every "hvc1" item stored in one extent, in item order. Throws
// std::runtime_error for a file the engine's reader refuses.
std::vector<CodedImage> coded_images(std::span<const std::uint8_t> file);

// The data of the file's first "Exif" item, or nothing.
Bytes exif_item(std::span<const std::uint8_t> file);

}  // namespace kestrova::heif_writer
