/*
 * Has convert draw a seeded picture and cut it into numbered PNG files, heif-enc code them into
 * one HEIF file, and coded_images take the results out again. The work files live in a Scratch
 * folder.
 */
#include "heif/tests/heif_enc_tiles.h"

#include <stdexcept>

#include "heif/tests/oracle_tools.h"

namespace heif_test {

std::vector<CodedImage> heif_enc_tiles(int columns, int rows, int tile_width, int tile_height,
                                       const std::string& options) {
  const Scratch scratch;
  const std::string size = std::to_string(columns * tile_width) + "x" + std::to_string(rows * tile_height);
  const std::string tile = std::to_string(tile_width) + "x" + std::to_string(tile_height);
  // Smooth areas, edges and fine texture, the same on every run.
  run("convert -size " + size + " -seed 7 plasma:fractal -blur 0x1 -depth 8 " + scratch.path("picture.png") +
      " && convert " + scratch.path("picture.png") + " -crop " + tile + " +repage -depth 8 " + scratch.path("tile-%03d.png"));
  std::string inputs;
  for (int i = 0; i < columns * rows; ++i) {
    char name[16];
    // The numbers must match the pattern given to convert, which counts the crops row by row; the
    // order of the inputs carries the raster order into the result.
    std::snprintf(name, sizeof name, "tile-%03d.png", i);
    inputs += " " + scratch.path(name);
  }
  run("heif-enc -q 50 -p preset=ultrafast " + options + inputs + " -o " + scratch.path("tiles.heic") + " >/dev/null");
  std::vector<CodedImage> tiles = coded_images(read_file(scratch.path("tiles.heic")));
  // A missing or extra image would shift tiles to other cells.
  if (static_cast<int>(tiles.size()) != columns * rows) throw std::runtime_error("heif-enc made another number of images");
  return tiles;
}

}  // namespace heif_test
