/*
 * Walks a picture's CTUs in raster order and overwrites the samples of each missing one, either
 * with the co-located block of the source or with one flat value taken from its borders. That
 * choice is made once per CTU, so its planes are all copied or all filled. Blocks are described in
 * luma samples and scaled to a plane just before they are used. The entry point picks the 8-bit or
 * 16-bit instantiation from the picture's planes, and the sample type then holds for source and
 * destination alike.
 */
#include "hevc/filters/concealment.h"

#include <algorithm>
#include <cstring>

namespace wqkhevc {
namespace {

struct Block {
  int x, y, width, height;
};

// A 64x64 luma block at (64, 0) becomes 32x32 at (32, 0) in 4:2:0, but 32x64 at (32, 0) in 4:2:2,
// where only the width is halved.
Block planeBlock(const Block& luma, int plane, int chromaFormat) {
  if (plane == 0) return luma;
  const int sx = chromaFormat == 1 || chromaFormat == 2 ? 1 : 0;
  const int sy = chromaFormat == 1 ? 1 : 0;
  return {luma.x >> sx, luma.y >> sy, luma.width >> sx, luma.height >> sy};
}

template <typename Sample>
void fill(const PicturePlanes& planes, int plane, const Block& b, int bitDepth) {
  const auto at = [&](int x, int y) { return planes.at<Sample>(plane, x, y); };
  // Both borders go into one sum, and half the count is added before dividing to round to nearest:
  // a sum of 1030 over 8 samples gives 1034 / 8 = 129. With no border at all, a 10-bit plane gets
  // 512.
  int64_t sum = 0;
  int count = 0;
  if (b.y > 0) {
    for (int i = 0; i < b.width; ++i) sum += *at(b.x + i, b.y - 1);
    count += b.width;
  }
  if (b.x > 0) {
    for (int j = 0; j < b.height; ++j) sum += *at(b.x - 1, b.y + j);
    count += b.height;
  }
  // Mid-grey of the plane's own bit depth when there is nothing around.
  const int value = count > 0 ? static_cast<int>((sum + count / 2) / count) : 1 << (bitDepth - 1);
  for (int j = 0; j < b.height; ++j) std::fill_n(at(b.x, b.y + j), b.width, static_cast<Sample>(value));
}

template <typename Sample>
void copy(const PicturePlanes& planes, int plane, const Block& to, const ConcealmentSource& source, const Block& from) {
  // The size comes from `to`; `from` gives only the position. Copying goes row by row because the
  // two pictures have strides of their own.
  for (int j = 0; j < to.height; ++j) {
    std::memcpy(planes.at<Sample>(plane, to.x, to.y + j), source.planes.at<Sample>(plane, from.x, from.y + j),
                static_cast<size_t>(to.width) * sizeof(Sample));
  }
}

// The source's co-located blocks must hold the whole block in every plane.
bool sourceCovers(const ConcealmentSource& source, const Block& luma, int planes, int chromaFormat) {
  if (source.planes.samples[0] == nullptr || luma.x + luma.width > source.width ||
      luma.y + luma.height > source.height) {
    return false;
  }
  if (planes == 1) return true;
  if (source.chromaFormat == 0 || source.planes.samples[1] == nullptr || source.planes.samples[2] == nullptr) {
    return false;
  }
  // The chroma formats may differ, so the extent checked is the destination's size at the source's
  // position. For a 4:4:4 picture and a 4:2:0 source 1920 wide, a 64-wide CTU at x = 1856 would
  // read chroma columns 928 to 991 of a plane 960 wide, so the source is refused.
  const Block from = planeBlock(luma, 1, source.chromaFormat);
  const Block to = planeBlock(luma, 1, chromaFormat);
  const Block whole = planeBlock({0, 0, source.width, source.height}, 1, source.chromaFormat);
  return from.x + to.width <= whole.width && from.y + to.height <= whole.height;
}

bool sameBitDepths(const ConcealmentSource& source, const LoopFilterPicture& picture) {
  return source.bitDepthLuma == picture.bitDepthLuma &&
         (picture.planes() == 1 || source.bitDepthChroma == picture.bitDepthChroma);
}

template <typename Sample>
int conceal(const LoopFilterPicture& picture, const PicturePlanes& planes, const CtuOwner* owners,
            const ConcealmentSource* source) {
  int concealed = 0;
  const int size = picture.ctbSize();
  for (int i = 0; i < picture.ctbCount(); ++i) {
    if (!isMissingCtu(owners[i])) continue;
    ++concealed;
    const int x0 = (i % picture.ctbColumns) * size, y0 = (i / picture.ctbColumns) * size;
    // CTUs at the right and bottom edges are clipped to the picture: with 64-sample CTBs and
    // height 1080, the last row starts at 1024 and is 56 high.
    const Block luma{x0, y0, std::min(size, picture.width - x0), std::min(size, picture.height - y0)};
    // The sample size must match because copy() reads both pictures through the same Sample type.
    const bool copying = source != nullptr && source->planes.eightBit == planes.eightBit &&
                         sameBitDepths(*source, picture) &&
                         sourceCovers(*source, luma, picture.planes(), picture.chromaFormat);
    for (int p = 0; p < picture.planes(); ++p) {
      const Block to = planeBlock(luma, p, picture.chromaFormat);
      if (copying) {
        copy<Sample>(planes, p, to, *source, planeBlock(luma, p, source->chromaFormat));
      } else {
        fill<Sample>(planes, p, to, p == 0 ? picture.bitDepthLuma : picture.bitDepthChroma);
      }
    }
  }
  return concealed;
}

}  // namespace

// Any value of `reconstructed` other than 1 counts as missing, even when a slice has claimed the
// CTU.
bool isMissingCtu(const CtuOwner& owner) { return owner.sliceId < 0 || owner.reconstructed != 1; }

int concealMissingCtus(const LoopFilterPicture& picture, const PicturePlanes& planes, const CtuOwner* owners,
                       const ConcealmentSource* source) {
  return planes.eightBit ? conceal<uint8_t>(picture, planes, owners, source)
                         : conceal<uint16_t>(picture, planes, owners, source);
}

}  // namespace wqkhevc
