// Tiles that heif-enc codes here from a synthetic picture with the options a
// test asks for (loop filters off, video range, 4:2:2), for grids the
// builder wraps around them.
#pragma once

#include <string>
#include <vector>

#include "heif/tests/heif_builder.h"

namespace heif_test {

// The picture of columns x rows tiles of tile_width x tile_height cut into
// its tiles, each coded by heif-enc with `options` (its command-line
// options as they stand), in raster order.
std::vector<CodedImage> heif_enc_tiles(int columns, int rows, int tile_width, int tile_height,
                                       const std::string& options);

// heif-enc's options that leave deblocking and SAO off.
inline const std::string kNoLoopFilters = "-p x265:deblock=false -p x265:sao=false -p x265:hash=1";

}  // namespace heif_test
