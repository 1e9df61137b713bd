// heif-seeds: writes the builder's files into a folder, as seeds for the
// HEIF fuzzer: the phone-like grid in every box layout the parser reads,
// with rotation and an ICC profile, a grid naming a tile twice, single
// images with a thumbnail and metadata, and NAL lengths of two bytes.
//
//   heif-seeds DEST
#include <fstream>
#include <iostream>
#include <string>

#include "heif/tests/test_files.h"

namespace {

using namespace heif_test;

void save(const std::string& folder, const std::string& name, const HeifFile& file) {
  const Bytes bytes = write_heif(file);
  std::ofstream out(folder + "/" + name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // One check covers a failed open too, because writing to a failed stream leaves it failed.
  if (!out) throw std::runtime_error("cannot write " + name);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: heif-seeds DEST\n";
    return 2;
  }
  const std::string dest = argv[1];
  try {
    HeifFile photo = phone_photo();
    // Item 49 is the grid behind 48 tiles. The profile comes from the system; without it read_file
    // throws and no seed is written.
    item(photo, 49).properties.push_back(colr_icc(read_file("/usr/share/color/icc/sRGB.icc")));
    item(photo, 49).properties.push_back(irot(1));
    save(dest, "phone-grid.heic", photo);
    // Fields not named keep Layout's defaults, so each entry shows only what differs.
    const Layout layouts[] = {
        {.iloc_version = 0},
        {.iloc_version = 2, .iloc_offset_size = 8, .iloc_length_size = 8, .iloc_base_offset_size = 8},
        {.pitm_version = 1, .iinf_version = 1, .infe_version = 3, .iloc_version = 2, .iref_version = 1,
         .ipma_version = 1, .ipma_flags = 1},
    };
    int n = 0;
    for (const Layout& layout : layouts) {
      HeifFile file = photo;
      file.layout = layout;
      for (Item& i : file.items) {
        // phone_grid places the descriptor in idat, so for version 0 this has to clear the flag,
        // or iloc throws.
        i.in_idat = layout.iloc_version != 0 && (i.type == "grid" || i.type == "Exif" || i.type == "mime");
        i.extents = layout.iloc_version == 2 ? 2 : 1;
      }
      save(dest, "phone-grid-layout-" + std::to_string(n++) + ".heic", file);
    }
    HeifFile twice = small_grid();
    // references[0] is the grid's dimg. Its third cell repeats item 1, and item 4 stays in the
    // file unnamed.
    twice.references[0].to = {1, 2, 1, 3};
    save(dest, "grid-tile-twice.heic", twice);

    HeifFile single = single_image(grid_tiles()[9]);
    single.items.push_back(coded_item(2, thumbnail()));
    single.references.push_back({"thmb", 2, {1}});
    single.items.push_back({3, "Exif", exif_item(fixture("single-320x240.heic")), {}});
    single.items.push_back({4, "mime", text("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>"), {}});
    single.items[0].properties.push_back(colr_nclx());
    single.items[0].properties.push_back(irot(2));
    save(dest, "single-with-thumbnail.heic", single);

    // A copy, so the shared tiles keep their 4-byte lengths.
    CodedImage two_byte = grid_tiles()[3];
    Bytes data;
    // Rewrites each length in two bytes. Only the low half of the old one is read, so units must
    // be shorter than 65,536 bytes.
    for (std::size_t at = 0; at + 4 <= two_byte.data.size();) {
      const std::size_t length = std::size_t(two_byte.data[at + 2]) << 8 | two_byte.data[at + 3];
      data = data + be(length, 2) + Bytes(two_byte.data.begin() + static_cast<std::ptrdiff_t>(at + 4),
                                          two_byte.data.begin() + static_cast<std::ptrdiff_t>(at + 4 + length));
      at += 4 + length;
    }
    two_byte.data = data;
    // The low two bits hold the length size less one, so 0x0F becomes 0x0D. They must change
    // together with the data, or a reader would cut the units wrongly.
    two_byte.hvcc[21] = static_cast<std::uint8_t>((two_byte.hvcc[21] & ~3) | 1);
    save(dest, "two-byte-lengths.heic", single_image(two_byte));
  } catch (const std::exception& e) {
    std::cerr << "heif-seeds: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
