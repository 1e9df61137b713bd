// The picture the quality measures work on: the decoded luma plane cut into
// square tiles, with the per-picture and per-tile contexts the measures fill.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "libqz/algo/context.h"
#include "libqz/algo/options.h"

namespace Algo {

class Picture;

// Size of a decoded plane in pixels. Its width is also its row stride.
struct PlaneSize {
  int width = 0;
  int height = 0;
};

class Tile {
 public:
  class Context : public Algo::Context {};

  // x, y: top-left pixel; width, height: the measured region.
  Tile(Picture& picture, int x, int y, int width, int height);

  template <class T>
  T& context() {
    return contexts_.get<T>();
  }
  template <class T>
  const T* findContext() const {
    return contexts_.find<T>();
  }

  Picture& picture() { return *picture_; }
  const Picture& picture() const { return *picture_; }
  int x() const { return x_; }
  int y() const { return y_; }
  int width() const { return width_; }
  int height() const { return height_; }

  // The tile's top-left luma sample; rows are stride() bytes apart.
  const std::uint8_t* origY() const;
  int stride() const;

 private:
  ContextMap<Context> contexts_;
  Picture* picture_;
  int x_;
  int y_;
  int width_;
  int height_;
};

// The tile grid. Tiles are listed column by column, top to bottom within a
// column; a tile whose measured region would be empty is left out.
class Tiles {
 public:
  // Throws int (the error number 32775) when the picture has no tile across
  // or down, after setting the caller's copy or skip flag.
  Tiles(const Options& options, Picture& picture);

  const std::vector<std::shared_ptr<Tile>>& list() const { return tiles_; }
  long tileSize() const { return tileSize_; }
  bool ignoreDsq() const { return ignore_dsq_; }
  // Offset of the centred sub-region for dsq 1 and 2; computed, never applied.
  int subRegionOffset() const { return offset_; }
  int widthInTiles() const { return width_in_tiles_; }
  int heightInTiles() const { return height_in_tiles_; }
  int paddedWidth() const { return paddedWidth_; }
  int paddedHeight() const { return paddedHeight_; }

 private:
  bool setTileSize();
  int qcropWidth(int x) const;
  int qcropHeight(int y) const;
  int qcrop(int start, int extent) const;

  Picture& picture_;
  const Options& options_;
  std::vector<std::shared_ptr<Tile>> tiles_;
  long tileSize_ = 0;
  bool ignore_dsq_ = false;
  int offset_ = 0;
  int width_in_tiles_ = 0;
  int height_in_tiles_ = 0;
  int paddedWidth_ = 0;
  int paddedHeight_ = 0;
};

class Picture {
 public:
  class Context : public Algo::Context {};

  // The synthetic-mode switches and the picture's score target.
  class Config : public Context {
   public:
    int op_stp = 0;
    int STPperTile = 0;
    double STPThreshold = 0;
    double qualTHR = 0;
  };

  // lumaPlane: size of the decoded luma plane the measures will read; zero
  // means the options' image size. Throws int when no tile grid can be made.
  Picture(const Options& options, double qualTHR, PlaneSize lumaPlane = {});
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;

  template <class T>
  T& context() {
    return contexts_.get<T>();
  }
  template <class T>
  const T* findContext() const {
    return contexts_.find<T>();
  }

  const Options& options() const { return options_; }
  Tiles& tiles() { return *tiles_; }
  const Tiles& tiles() const { return *tiles_; }

  void setLuma(const std::uint8_t* luma) { luma_ = luma; }
  const std::uint8_t* luma() const { return luma_; }
  const PlaneSize& lumaPlane() const { return plane_; }
  int stride() const { return plane_.width; }
  // The region the measures may read: the image, clipped to the luma plane.
  int measuredWidth() const { return measuredWidth_; }
  int measuredHeight() const { return measuredHeight_; }
  int paddedWidth() const { return paddedWidth_; }
  int paddedHeight() const { return paddedHeight_; }

 private:
  void init();

  ContextMap<Context> contexts_;
  const Options options_;
  const PlaneSize plane_;
  const int measuredWidth_;
  const int measuredHeight_;
  std::unique_ptr<Tiles> tiles_;
  const std::uint8_t* luma_ = nullptr;
  int paddedWidth_ = 0;
  int paddedHeight_ = 0;
};

}  // namespace Algo
