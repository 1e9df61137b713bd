#include <algorithm>
#include <cmath>

#include "libqz/algo/picture.h"
#include "libqz/core_log.h"

namespace Algo {
namespace {

constexpr int kErrorImageTooSmall = 32775;

void setFlag(int* slot) {
  if (slot) *slot = 1;
}

}  // namespace

Tiles::Tiles(const Options& options, Picture& picture)
    : picture_(picture),
      options_(options),
      paddedWidth_(options.widthInBlocks * 8),
      paddedHeight_(options.heightInBlocks * 8) {
  if (!setTileSize()) {
    qz::qzlib_log_msg(qz::kLogError, "Input image resolution for transcoding too low.\n");
    qz::qzlib_log_msg(qz::kLogError,
                      "Failed to transcode!!! Image size is %dx%d, lower than the minimum image size (32x32)\n",
                      options.width, options.height);
    // The caller then hands the source on unchanged (or skips the stage when
    // a resize of dequantised coefficients follows).
    if (options.resizeAsked && options.gfDCTSourceIsIQ)
      setFlag(options.gfSkipTranscoding);
    else
      setFlag(options.gfCopySrcToDst);
    if (options.error) *options.error = kErrorImageTooSmall;
    throw kErrorImageTooSmall;
  }
  tiles_.reserve(static_cast<std::size_t>(width_in_tiles_) * height_in_tiles_);
  for (int column = 0; column < width_in_tiles_; ++column) {
    const int x = static_cast<int>(column * tileSize_);
    const int width = qcropWidth(x);
    for (int row = 0; row < height_in_tiles_; ++row) {
      const int y = static_cast<int>(row * tileSize_);
      const int height = qcropHeight(y);
      if (width > 0 && height > 0) tiles_.push_back(std::make_shared<Tile>(picture, x, y, width, height));
    }
  }
}

bool Tiles::setTileSize() {
  tileSize_ = 0;
  ignore_dsq_ = false;
  offset_ = 0;
  Picture::Config& config = picture_.context<Picture::Config>();
  config.op_stp = options_.stp;
  config.STPperTile = options_.stp == 2 ? 1 : 0;

  if (options_.ats) {
    const double longer = std::max(paddedWidth_, paddedHeight_);
    const double shorter = std::min(paddedWidth_, paddedHeight_);
    const double d = std::floor(std::min(longer / 5, shorter / 4) / 8) * 8;
    if (d < 32) {
      // Too small to judge tile by tile: treat every tile as synthetic.
      config.op_stp = 1;
      config.STPperTile = 0;
    }
    tileSize_ = std::clamp(static_cast<long>(d), 32L, 256L);
    if (options_.dsq == 1) {
      if (tileSize_ <= 63) {
        ignore_dsq_ = true;
      } else {
        tileSize_ = tileSize_ / 32 * 32;
        offset_ = static_cast<int>(tileSize_ / 4);
      }
    } else if (options_.dsq == 2) {
      if (tileSize_ <= 191) {
        ignore_dsq_ = true;
      } else {
        tileSize_ = std::min(static_cast<long>(std::floor(d / 32)) * 32, 512L);
        const long centre = std::clamp(tileSize_ / 2, 160L, 256L);
        offset_ = static_cast<int>((tileSize_ - centre) / 2);
      }
    }
    if (tileSize_ == 0) return false;
  } else {
    const long long area = static_cast<long long>(options_.width) * options_.height;
    tileSize_ = area >= 1363149 ? 256 : area >= 262145 ? 128 : area >= 65537 ? 64 : 32;
    if (options_.dsq != 0) {
      offset_ = static_cast<int>(tileSize_ / 2);
      tileSize_ *= 2;
    }
  }

  width_in_tiles_ = static_cast<int>((picture_.measuredWidth() + tileSize_ - 1) / tileSize_);
  height_in_tiles_ = static_cast<int>((picture_.measuredHeight() + tileSize_ - 1) / tileSize_);
  return width_in_tiles_ != 0 && height_in_tiles_ != 0;
}

int Tiles::qcropWidth(int x) const { return qcrop(x, picture_.measuredWidth()); }

int Tiles::qcropHeight(int y) const { return qcrop(y, picture_.measuredHeight()); }

// The measured side of a tile starting at `start` along a side of `extent`
// pixels: the whole tile, or its sub-region, cut at the picture's end to whole
// 8x8 blocks.
int Tiles::qcrop(int start, int extent) const {
  long side = tileSize_;
  if (options_.dsq == 1 && !ignore_dsq_) side = tileSize_ / 2;
  // The centre-sized region never outgrows its tile: 160 pixels in a 64-pixel
  // tile would overlap the neighbours and overrun a tile-sized buffer.
  if (options_.dsq == 2 && !ignore_dsq_) side = std::min(std::clamp(tileSize_ / 2, 160L, 256L), tileSize_);
  if (start + tileSize_ > extent) side = std::min<long>(side, std::max(extent - start, 0) / 8 * 8);
  return static_cast<int>(side);
}

}  // namespace Algo
