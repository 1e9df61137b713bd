/*
 * Sets up a picture's sizes, tile grid and synthetic threshold from the search options. A tile
 * copies no pixels: origY works out its address from the picture's luma pointer and stride at each
 * call. So setLuma must run before origY, and the picture must outlive its tiles.
 */
#include "libqz/algo/picture.h"

#include <algorithm>

namespace Algo {
namespace {

PlaneSize planeOrImage(const Options& options, PlaneSize plane) {
  if (plane.width > 0 && plane.height > 0) return plane;
  // Negative sizes become 0, since std::clamp in the constructor needs an upper bound of at least
  // 0.
  return {std::max(options.width, 0), std::max(options.height, 0)};
}

}  // namespace

Tile::Tile(Picture& picture, int x, int y, int width, int height)
    : picture_(&picture), x_(x), y_(y), width_(width), height_(height) {}

const std::uint8_t* Tile::origY() const {
  return picture_->luma() + x_ + static_cast<std::ptrdiff_t>(y_) * picture_->stride();
}

int Tile::stride() const { return picture_->stride(); }

Picture::Picture(const Options& options, double qualTHR, PlaneSize lumaPlane)
    : options_(options),
      plane_(planeOrImage(options, lumaPlane)),
      measuredWidth_(std::clamp(options.width, 0, plane_.width)),
      measuredHeight_(std::clamp(options.height, 0, plane_.height)) {
  tiles_ = std::make_unique<Tiles>(options_, *this);
  init();
  context<Config>().qualTHR = qualTHR;
}

void Picture::init() {
  // Small pictures (and coefficients from the intermediate DCT file, whose
  // size is not known here) get a low synthetic threshold.
  double pixels = 0;
  if (!options_.isUseFIODCT) pixels = static_cast<double>(options_.width) * options_.height;
  const double ratio = pixels / 750000;
  // 1500 by 1000 pixels gives ratio 2 and threshold 0.4; the result stays between 0.005 and 0.5.
  context<Config>().STPThreshold = 0.1 * std::min(std::max(ratio * ratio, 0.05), 5.0);
  paddedWidth_ = options_.widthInBlocks * 8;
  paddedHeight_ = options_.heightInBlocks * 8;
}

}  // namespace Algo
