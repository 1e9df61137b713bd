// Runs the parser over a file as opening it does (boxes, items, tile
// streams, canvas plan) for the tests and heif-dump, and describes what it
// found.
#pragma once

#include <memory>
#include <string>

#include "heif/heif_extract.h"
#include "heif/heif_log.h"
#include "heif/tests/heif_builder.h"

namespace heif_test {

struct Extraction {
  int code = 0;  // 0, or the zr_error code that ended the parse
  std::unique_ptr<xh::CLogLib> log;
  std::unique_ptr<xh::CHeifExtract> parser;  // kept after a failure too
  xh::TilePlan plan;
};

// log_level: 0 keeps the parser silent, 3 prints what it reads. Without
// check_tiles the tile streams are built but their parameter sets are not
// read, for tests of extraction on made-up units.
Extraction extract(const Bytes& file, int log_level = 0, bool check_tiles = true);

// What extraction found, one fact a line: the image, the canvas, rotation,
// blob sizes and every tile.
std::string describe(const Extraction& extraction);

}  // namespace heif_test
