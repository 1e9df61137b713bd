// Tile decoding over the whole grid: every tile's format checked, from its
// decoder configuration record and from its own sequence parameter set, the
// canvas laid out and, when asked, every tile decoded into it in grid order.
#include <cstdint>
#include <exception>
#include <map>
#include <vector>

#include "heif/errors.h"
#include "heif/heif_extract.h"
#include "heif/heif_log.h"
#include "heif/tile_canvas.h"
#include "heif/tile_decoder.h"

namespace xh {
namespace {

std::int32_t round_up_to_even(std::int32_t value) { return static_cast<std::int32_t>((std::int64_t{value} + 1) & ~1); }

void check_format(int luma_bytes, int chroma_bytes, int format, const TilePlan& first, bool is_first) {
  if (luma_bytes > 1 || chroma_bytes >= 2) raise_zr_error(kNot8Bit, "Only 8bit images supported");
  if (format != 1 && format != 2) raise_zr_error(kChromaFormat, "ENM_XH_YUV_400 or ENM_XH_YUV_444 are not supported");
  if (!is_first && format != first.format) raise_zr_error(kMixedTiles, "Different tiles are not supported");
}

}  // namespace

void CHeifExtract::place_tiles_by_decoded_size(const std::vector<const SpsFormat*>& formats) {
  // A grid lays its tiles out by the size they decode to, which their ispe
  // states. An ispe shared by tiles that all decode to one other size, and
  // that no conformance window explains either, is damaged: the decoded
  // size places the tiles, as it places them in the picture that was coded.
  if (tile_ispes_differ_ || formats.empty()) return;
  const std::int32_t width = formats.front()->cropped_width, height = formats.front()->cropped_height;
  bool ispe_is_coded_size = true;
  for (const SpsFormat* sps : formats) {
    if (sps->cropped_width != width || sps->cropped_height != height) return;
    ispe_is_coded_size = ispe_is_coded_size && sps->cropped_width <= tile_width_ && tile_width_ <= sps->width &&
                         sps->cropped_height <= tile_height_ && tile_height_ <= sps->height;
  }
  if (ispe_is_coded_size || width < 1 || height < 1) return;
  log_->log(kLogWarning, "tiles decode to %dx%d, not to their ispe's %dx%d: laid out by their decoded size\n", width,
            height, tile_width_, tile_height_);
  tile_width_ = width;
  tile_height_ = height;
}

void CHeifExtract::check_grid_is_covered() {
  const std::uint64_t columns = (static_cast<std::uint64_t>(grid_width_) + tile_width_ - 1) / tile_width_;
  const std::uint64_t rows = (static_cast<std::uint64_t>(grid_height_) + tile_height_ - 1) / tile_height_;
  // A missing tile would leave a hole in the image.
  if (tile_items_.size() < columns * rows)
    fail(log_, kNoTiles, "%s: the grid has %zu of its %llu tiles", "CHeifExtract::decode_tiles_to_yuv_mem()",
         tile_items_.size(), static_cast<unsigned long long>(columns * rows));
}

TilePlan CHeifExtract::decode_tiles_to_yuv_mem(bool decode, std::uint64_t max_pixels, const CancelPoll& cancel) {
  TilePlan plan;
  writer_.reset();
  const std::int32_t image_width = grid_width_;
  const std::int32_t image_height = grid_height_;
  const std::int32_t canvas_width = round_up_to_even(grid_width_);
  const std::int32_t canvas_height = round_up_to_even(grid_height_);
  try {
    // Tiles often share one configuration: its SPS is read once.
    std::map<const HvcConfig*, SpsFormat> sps_formats;
    std::vector<const SpsFormat*> tile_formats;
    for (std::size_t i = 0; i < tile_count(); ++i) {
      const HvcConfig& config = tile_config(i);
      check_format(config.bit_depth_luma < 9 ? 1 : 2, config.bit_depth_chroma < 9 ? 1 : 2, config.chroma_format, plan,
                   i == 0);
      // The record's fields may say one thing and the stream another: the
      // SPS the decoder will use decides.
      auto found = sps_formats.find(&config);
      if (found == sps_formats.end()) {
        const SpsFormat sps = config.sps.empty() ? SpsFormat{}
                                                 : CZRDecode::analyze_sps(config.sps[0].data(), config.sps[0].size(), log_);
        found = sps_formats.emplace(&config, sps).first;
      }
      const SpsFormat& sps = found->second;
      tile_formats.push_back(&sps);
      check_format(sps.luma_bytes, sps.chroma_bytes, sps.format, plan, i == 0);
      if (i == 0) {
        plan.format = sps.format;
        plan.luma_bytes = sps.luma_bytes;
        plan.chroma_bytes = sps.chroma_bytes;
        ColourDescription vui;
        if (sps.colour_described) {
          vui.source = ColourSource::vui;
          vui.primaries = sps.colour_primaries;
          vui.transfer = sps.transfer_characteristics;
          vui.matrix = sps.matrix_coefficients;
        }
        vui.full_range = sps.full_range;
        plan.colour = choose_colour(vui);
        plan.full_range = plan.colour.full_range;
        colour_ = plan.colour;
      }
    }
    if (grid_count_ > 0) {
      place_tiles_by_decoded_size(tile_formats);
      check_grid_is_covered();
    }
    const CanvasLayout layout = canvas_layout(image_width, image_height, canvas_width, canvas_height, tile_width_,
                                              tile_height_, plan.luma_bytes, plan.chroma_bytes, plan.format);
    plan.canvas_size = layout.size();
    if (decode) {
      writer_ = std::make_unique<CWriterMem>(image_width, image_height, canvas_width, canvas_height, tile_width_,
                                             tile_height_, plan.luma_bytes, plan.chroma_bytes, plan.format, max_pixels,
                                             log_);
      for (std::size_t i = 0; i < tile_count(); ++i) {
        // A grid may repeat a few small tiles into hundreds of megapixels:
        // the caller is asked between tiles whether it still wants them.
        cancel.stop_if_asked();
        const CellExtent cell = writer_->cell_in_image();
        const TileExpectation expected{plan.format, static_cast<std::int32_t>(cell.width),
                                       static_cast<std::int32_t>(cell.height)};
        CZRDecode tile_decoder(tile(i).data(), static_cast<std::int32_t>(tile(i).size()), log_, writer_.get(),
                               expected);
        try {
          tile_decoder.run();
        } catch (const std::exception& e) {
          if (!tile_decoder.found_damage()) throw;
          log_->log(kLogError, "%s: tile %zu: %s\n", "CHeifExtract::decode_tiles_to_yuv_mem()", i, e.what());
          raise_zr_error(kDamagedTile, e.what());
        }
        decode_time_ms_ += tile_decoder.decode_time_ms();
        writer_->next_tile();
      }
      // The range expansion of the whole canvas is still to come.
      cancel.stop_if_asked();
      int format = 0;
      std::int32_t width = 0, height = 0;
      plan.canvas = writer_->get_yuv(format, width, height, plan.canvas_size);
    }
  } catch (const zr_error& e) {
    if (e.code() == kDamagedTile || e.code() == kNoTiles) throw;
    log_->log(kLogError, "%s: %s\n", "CHeifExtract::decode_tiles_to_yuv_mem()", e.what());
    raise_zr_error(kTileCheck, e.what());
  } catch (const std::exception& e) {
    log_->log(kLogError, "%s: %s\n", "CHeifExtract::decode_tiles_to_yuv_mem()", e.what());
    raise_zr_error(kTileCheck, e.what());
  }
  image_width_ = image_width;
  image_height_ = image_height;
  grid_width_ = canvas_width;
  grid_height_ = canvas_height;
  plan.canvas_width = canvas_width;
  plan.canvas_height = canvas_height;
  log_->log(kLogDetail, "canvas %dx%d for an image of %dx%d, %llu bytes, tiles decoded in %d ms\n", canvas_width,
            canvas_height, image_width, image_height, static_cast<unsigned long long>(plan.canvas_size),
            decode_time_ms_);
  return plan;
}

}  // namespace xh
