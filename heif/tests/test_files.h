// The committed heif-enc files (fixtures/make-fixtures) and what the tests
// build from them.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "heif/tests/heif_builder.h"

namespace heif_test {

inline Bytes fixture(const std::string& name) { return read_file(std::string(KESTROVA_HEIF_TEST_FILES) + "/" + name); }

// The 48 tiles of 512 x 512 and the 320 x 240 thumbnail, read once.
inline const std::vector<CodedImage>& grid_tiles() {
  static const std::vector<CodedImage> tiles = coded_images(fixture("tiles-48.heic"));
  return tiles;
}

inline const CodedImage& thumbnail() {
  static const CodedImage thumb = coded_images(fixture("thumb.heic")).at(0);
  return thumb;
}

// A phone's 4032 x 3024 photo: 8 x 6 tiles, a thumbnail, Exif and XMP.
inline HeifFile phone_photo() {
  const Bytes exif = exif_item(fixture("single-320x240.heic"));
  const Bytes xmp = text("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF/></x:xmpmeta>");
  return phone_grid(grid_tiles(), 8, 6, 4032, 3024, &thumbnail(), exif, xmp);
}

// One tile as a single image (item 1).
inline HeifFile single_image(const CodedImage& image) {
  HeifFile file;
  file.primary = 1;
  file.items.push_back(coded_item(1, image));
  return file;
}

// The first four tiles as a 2 x 2 grid of 1024 x 1024, no metadata.
inline HeifFile small_grid() {
  const std::vector<CodedImage> four(grid_tiles().begin(), grid_tiles().begin() + 4);
  return phone_grid(four, 2, 2, 1024, 1024, nullptr, {}, {});
}

// The item of `file` with this id.
inline Item& item(HeifFile& file, std::uint32_t id) {
  for (Item& i : file.items)
    if (i.id == id) return i;
  throw std::invalid_argument("no such item");
}

}  // namespace heif_test
