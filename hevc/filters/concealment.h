// Plausible content for the CTUs of a picture that were never decoded (their
// slice was lost, refused or cut short) or whose reconstruction failed, so
// that the picture can still be shown and referenced: the co-located block
// of a reference picture when there is one, else each plane's rounded mean
// of the samples just above and left of the block.
#pragma once

#include "hevc/entropy/ctu_records.h"
#include "hevc/filters/loop_filter_params.h"
#include "hevc/filters/picture_planes.h"

namespace wqkhevc {

// A reference picture to copy from. It lends its samples only at the
// picture's own bit depths: a damaged stream may change its sequence's bit
// depth while pictures of the old one are still held, and their samples
// would lie outside the picture's range.
struct ConcealmentSource {
  PicturePlanes planes;  // same sample size as the picture
  int width = 0;         // luma samples
  int height = 0;
  int chromaFormat = 1;
  int bitDepthLuma = 8;
  int bitDepthChroma = 8;
};

// A CTU is missing when no slice claimed it or its reconstruction failed.
bool isMissingCtu(const CtuOwner& owner);

// Conceals every missing CTU, in raster order, so that a missing neighbour
// above or to the left is already filled when it is read. `source` is null
// when the picture has no reference to copy from (or its last slice is
// intra). Only sample values change. Returns the number of CTUs concealed.
int concealMissingCtus(const LoopFilterPicture& picture, const PicturePlanes& planes, const CtuOwner* owners,
                       const ConcealmentSource* source);

}  // namespace wqkhevc
