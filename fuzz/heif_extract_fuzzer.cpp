// Files of any bytes through the HEIC C interface's open and close (the box
// walk, item extraction, the tile streams and the canvas plan), then the
// canvas writer laid out as the file asks, fed one picture per tile.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "heif/heif_extract.h"
#include "heif/heif_log.h"
#include "heif/tile_canvas.h"
#include "heif/xh_lib.h"
#include "qzx_heic.h"

namespace {

void fill_canvas(const xh::CHeifExtract& parser) {
  const std::int64_t tile_pixels = std::int64_t{parser.tile_width()} * parser.tile_height();
  if (tile_pixels > (1 << 20)) return;
  xh::CLogLib quiet(nullptr, 0);
  xh::CWriterMem writer(parser.image_width(), parser.image_height(), parser.grid_width(), parser.grid_height(),
                        parser.tile_width(), parser.tile_height(), 1, 1, 1, 1 << 22, &quiet);
  const std::vector<std::uint8_t> row(static_cast<std::size_t>(parser.tile_width()), 0x80);
  for (std::size_t t = 0; t < parser.tile_count(); ++t) {
    for (int c = 0; c < 3; ++c) {
      writer.init_comp(c, c == 0 ? parser.tile_width() : parser.tile_width() / 2);
      const int rows = c == 0 ? parser.tile_height() : parser.tile_height() / 2;
      for (int r = 0; r < rows; ++r) writer.write(row.data());
    }
    writer.next_tile();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qzx_heic_image* handle = nullptr;
  int width = 0;
  int height = 0;
  if (size == 0 || qzx_heic_open(data, size, &handle, &width, &height) != 0) return 0;
  ST_XH_INFO info{};
  xh_get_info(handle, &info);
  const xh::CHeifExtract& parser = *handle->parser;
  if (std::uint64_t{static_cast<std::uint32_t>(parser.grid_width())} * static_cast<std::uint32_t>(parser.grid_height()) <=
      (1u << 22)) {
    fill_canvas(parser);
  }
  qzx_heic_close(handle);
  return 0;
}
