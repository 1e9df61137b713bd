// The part of tile decoding that opening a file needs: every tile's format
// checked, and the canvas laid out, without decoding anything. Until the
// tiles are decoded here, the format is the one each tile's decoder
// configuration record states; the decoder will read it from the sequence
// parameter set itself.
#include <cstdint>
#include <exception>

#include "heif/errors.h"
#include "heif/heif_extract.h"
#include "heif/heif_log.h"
#include "heif/tile_canvas.h"

namespace xh {
namespace {

std::int32_t round_up_to_even(std::int32_t value) { return static_cast<std::int32_t>((std::int64_t{value} + 1) & ~1); }

}  // namespace

TilePlan CHeifExtract::plan_tiles() {
  TilePlan plan;
  try {
    for (std::size_t i = 0; i < tile_count(); ++i) {
      const HvcConfig& config = tile_config(i);
      const int luma_bytes = config.bit_depth_luma < 9 ? 1 : 2;
      const int chroma_bytes = config.bit_depth_chroma < 9 ? 1 : 2;
      if (luma_bytes > 1 || chroma_bytes >= 2) raise_zr_error(kNot8Bit, "Only 8bit images supported");
      if (config.chroma_format != 1 && config.chroma_format != 2)
        raise_zr_error(kChromaFormat, "ENM_XH_YUV_400 or ENM_XH_YUV_444 are not supported");
      if (i > 0 && config.chroma_format != plan.format)
        raise_zr_error(kMixedTiles, "Different tiles are not supported");
      if (i == 0) {
        plan.format = config.chroma_format;
        plan.luma_bytes = luma_bytes;
        plan.chroma_bytes = chroma_bytes;
      }
    }
  } catch (const std::exception& e) {
    log_->log(kLogError, "%s: %s\n", "CHeifExtract::decode_tiles_to_yuv_mem()", e.what());
    raise_zr_error(kTileCheck, e.what());
  }
  image_width_ = grid_width_;
  image_height_ = grid_height_;
  grid_width_ = round_up_to_even(grid_width_);
  grid_height_ = round_up_to_even(grid_height_);
  const CanvasLayout layout = canvas_layout(image_width_, image_height_, grid_width_, grid_height_, tile_width_,
                                            tile_height_, plan.luma_bytes, plan.chroma_bytes, plan.format);
  plan.canvas_width = grid_width_;
  plan.canvas_height = grid_height_;
  plan.canvas_size = layout.size();
  log_->log(kLogDetail, "canvas %dx%d for an image of %dx%d, %llu bytes\n", grid_width_, grid_height_, image_width_,
            image_height_, static_cast<unsigned long long>(plan.canvas_size));
  return plan;
}

}  // namespace xh
