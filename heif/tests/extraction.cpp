#include "heif/tests/extraction.h"

#include <sstream>

#include "heif/errors.h"

namespace heif_test {

Extraction extract(const Bytes& file, int log_level, bool check_tiles) {
  Extraction e;
  e.log = std::make_unique<xh::CLogLib>(nullptr, log_level);
  e.parser = std::make_unique<xh::CHeifExtract>(file.data(), static_cast<std::int32_t>(file.size()), e.log.get());
  try {
    e.parser->extract_tiles();
    if (check_tiles) e.plan = e.parser->decode_tiles_to_yuv_mem(false, 0);
  } catch (const xh::zr_error& error) {
    e.code = error.code();
  }
  return e;
}

std::string describe(const Extraction& e) {
  std::ostringstream out;
  if (e.code != 0) {
    out << "refused with " << e.code << '\n';
    return out.str();
  }
  const xh::CHeifExtract& p = *e.parser;
  out << "primary item " << p.primary_item_id() << '\n'
      << "image " << p.image_width() << 'x' << p.image_height() << ", canvas " << e.plan.canvas_width << 'x'
      << e.plan.canvas_height << ", " << e.plan.canvas_size << " bytes\n"
      << "tiles of " << p.tile_width() << 'x' << p.tile_height() << ", chroma format " << e.plan.format
      << ", bytes per sample " << e.plan.luma_bytes << '/' << e.plan.chroma_bytes << '\n'
      << "rotation " << p.rotation() << '\n'
      << "icc " << p.icc_profile().size() << " bytes (property " << p.icc_property_index() << ")\n"
      << "exif " << p.exif().size() << " bytes\n"
      << "xmp " << p.xmp().size() << " bytes\n";
  for (std::size_t i = 0; i < p.tile_count(); ++i)
    out << "tile " << i << ": item " << p.tile_items()[i] << ", " << p.tile(i).size() << " bytes\n";
  return out.str();
}

}  // namespace heif_test
