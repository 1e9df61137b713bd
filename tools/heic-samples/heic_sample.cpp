// heic-sample: wraps coded images that heif-enc made into the HEIF layouts
// phones write, for tests, fuzz seeds and benchmarks.
//
//   heic-sample grid TILES.heic COLUMNS ROWS WIDTH HEIGHT OUT [options]
//       the images of TILES.heic, in item order, as the tiles of a grid item
//       with output size WIDTH x HEIGHT; its descriptor lives in idat
//   heic-sample wrap IMAGE.heic OUT [options]
//       the first coded image of IMAGE.heic as the primary image
//
// options:
//   --thumb FILE.heic   its first coded image as a thumbnail of the primary
//   --exif-from FILE    the first Exif item of FILE, describing the primary
//   --icc FILE          an ICC profile as the primary image's colour property
//   --nclx P T M F      colour primaries, transfer, matrix and full-range flag
//                       (0 or 1) as the primary image's colour property
//   --irot N            rotation by N quarter turns counter-clockwise
//   --imir AXIS         mirror (0 vertical axis, 1 horizontal axis)
//   --clap W H          a centred clean aperture of W x H
//   --tile-imir I       an imir on tile I only (grid)
//   --cut-tile I        tile I's data cut to its first half, its NAL unit
//                       lengths left as they were (grid)
//   --zero-tile I       tile I's data all zero bytes, its length kept (grid)
//   --tile-ispe W H     the tiles' ispe says W x H, not their coded size, as
//                       one flipped byte makes it (grid)
//   --drop-tile I       tile I left out of the grid's tile list, its item
//                       kept (grid)
//   --repeat            the tiles named over and over, in order, until every
//                       cell has one: a small file with a huge canvas (grid)
#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/heic-samples/heif_writer.h"

namespace {

using namespace kestrova::heif_writer;

Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

struct Options {
  std::optional<std::string> thumb, exif_from, icc;
  std::optional<unsigned> irot, imir, tile_imir, cut_tile, zero_tile, drop_tile;
  std::optional<std::pair<unsigned, unsigned>> clap, tile_ispe;
  std::optional<std::array<unsigned, 4>> nclx;
  bool repeat = false;
};

Options read_options(std::vector<std::string> args) {
  Options o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw std::runtime_error(a + " needs a value");
      return args[++i];
    };
    if (a == "--thumb") o.thumb = value();
    else if (a == "--exif-from") o.exif_from = value();
    else if (a == "--icc") o.icc = value();
    else if (a == "--irot") o.irot = std::stoul(value());
    else if (a == "--imir") o.imir = std::stoul(value());
    else if (a == "--tile-imir") o.tile_imir = std::stoul(value());
    else if (a == "--cut-tile") o.cut_tile = std::stoul(value());
    else if (a == "--zero-tile") o.zero_tile = std::stoul(value());
    else if (a == "--drop-tile") o.drop_tile = std::stoul(value());
    else if (a == "--repeat") o.repeat = true;
    else if (a == "--nclx") {
      std::array<unsigned, 4> codes{};
      for (unsigned& code : codes) code = std::stoul(value());
      o.nclx = codes;
    } else if (a == "--clap") {
      const unsigned w = std::stoul(value());
      o.clap = {{w, static_cast<unsigned>(std::stoul(value()))}};
    } else if (a == "--tile-ispe") {
      const unsigned w = std::stoul(value());
      o.tile_ispe = {{w, static_cast<unsigned>(std::stoul(value()))}};
    } else {
      throw std::runtime_error("unknown option " + a);
    }
  }
  return o;
}

Item coded_item(std::uint32_t id, const CodedImage& image, bool hidden) {
  return {id, "hvc1", image.data, false, hidden, {hvcc(image.hvcc), ispe(image.width, image.height)}};
}

// Adds what the options ask for around the primary item, which is last in
// `file.items`.
void finish(File& file, const Options& o) {
  Item& primary = file.items.back();
  if (o.icc) primary.properties.push_back(colr_icc(read_file(*o.icc)));
  if (o.nclx) primary.properties.push_back(colr_nclx((*o.nclx)[0], (*o.nclx)[1], (*o.nclx)[2], (*o.nclx)[3] != 0));
  if (o.clap) primary.properties.push_back(clap(o.clap->first, o.clap->second));
  if (o.irot) primary.properties.push_back(irot(*o.irot));
  if (o.imir) primary.properties.push_back(imir(*o.imir));
  std::uint32_t next = primary.id + 1;
  if (o.thumb) {
    const std::vector<CodedImage> thumb = coded_images(read_file(*o.thumb));
    if (thumb.empty()) throw std::runtime_error("no coded image in the thumbnail file");
    Item item = coded_item(next, thumb[0], false);
    if (o.irot) item.properties.push_back(irot(*o.irot));
    file.items.push_back(std::move(item));
    file.references.push_back({"thmb", next++, {file.primary}});
  }
  if (o.exif_from) {
    const Bytes exif = exif_item(read_file(*o.exif_from));
    if (exif.empty()) throw std::runtime_error("no Exif item in " + *o.exif_from);
    file.items.push_back({next, "Exif", exif, false, true, {}});
    file.references.push_back({"cdsc", next++, {file.primary}});
  }
}

File grid(const std::vector<std::string>& a, const Options& o) {
  const std::vector<CodedImage> tiles = coded_images(read_file(a[0]));
  const unsigned columns = std::stoul(a[1]), rows = std::stoul(a[2]);
  const unsigned width = std::stoul(a[3]), height = std::stoul(a[4]);
  const std::size_t cells = std::size_t{columns} * rows;
  if (o.repeat ? tiles.empty() || tiles.size() > cells : tiles.size() != cells)
    throw std::runtime_error("tile count differs from the layout");
  // The reference box counts its items in 16 bits.
  if (cells > 65'535) throw std::runtime_error("a grid names at most 65535 tiles");
  File file;
  Reference dimg{"dimg", 0, {}};
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    Item tile = coded_item(static_cast<std::uint32_t>(i + 1), tiles[i], true);
    if (o.tile_imir && *o.tile_imir == i) tile.properties.push_back(imir(0));
    if (o.cut_tile && *o.cut_tile == i) tile.data.resize(tile.data.size() / 2);
    if (o.zero_tile && *o.zero_tile == i) std::fill(tile.data.begin(), tile.data.end(), 0);
    if (o.tile_ispe) tile.properties[1] = ispe(o.tile_ispe->first, o.tile_ispe->second);
    file.items.push_back(std::move(tile));
  }
  for (std::size_t cell = 0; cell < cells; ++cell)
    if (!o.drop_tile || *o.drop_tile != cell) dimg.to.push_back(static_cast<std::uint32_t>(cell % tiles.size() + 1));
  file.primary = dimg.from = static_cast<std::uint32_t>(tiles.size() + 1);
  file.items.push_back({file.primary, "grid", grid_descriptor(rows, columns, width, height), true, false,
                        {ispe(width, height)}});
  file.references.push_back(dimg);
  finish(file, o);
  return file;
}

File wrap(const std::vector<std::string>& a, const Options& o) {
  const std::vector<CodedImage> images = coded_images(read_file(a[0]));
  if (images.empty()) throw std::runtime_error("no coded image in " + a[0]);
  File file;
  file.primary = 1;
  file.items.push_back(coded_item(1, images[0], false));
  finish(file, o);
  return file;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.size() >= 7 && args[0] == "grid") {
      const File file = grid({args.begin() + 1, args.begin() + 6}, read_options({args.begin() + 7, args.end()}));
      write_file(args[6], write_heif(file));
    } else if (args.size() >= 3 && args[0] == "wrap") {
      const File file = wrap({args[1]}, read_options({args.begin() + 3, args.end()}));
      write_file(args[2], write_heif(file));
    } else {
      std::cerr << "usage: heic-sample grid TILES.heic COLUMNS ROWS WIDTH HEIGHT OUT [options]\n"
                   "       heic-sample wrap IMAGE.heic OUT [options]\n";
      return 2;
    }
  } catch (const std::exception& e) {
    std::cerr << "heic-sample: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
