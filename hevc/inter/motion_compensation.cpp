#include "hevc/inter/motion_compensation.h"

#include <cstddef>

#include "hevc/inter/mc_stages.h"
#include "hevc/kernels/inter_filters.h"

namespace wqkhevc {
namespace {

constexpr int kMaxBlock = 64;
// A block with the 8-tap filter's reach on both sides: 3 before, 4 after.
constexpr int kMaxWindow = kMaxBlock + 7;

// What one list contributes to one plane: the reference plane, the block's
// integer position in it, the fractions and the weight.
template <typename Sample>
struct Slot {
  const Sample* plane = nullptr;  // null: the slot is empty
  int stride = 0;
  int xInt = 0, yInt = 0;
  int xFrac = 0, yFrac = 0;
  int weight = 128, offset = 0;

  bool sameBlockAs(const Slot& o) const {
    return plane == o.plane && xInt == o.xInt && yInt == o.yInt && xFrac == o.xFrac && yFrac == o.yFrac &&
           weight == o.weight && offset == o.offset;
  }
  bool defaultWeight() const { return weight == 128 && offset == 0; }
};

// Geometry of one plane of the current block.
struct PlaneBlock {
  bool luma;
  int width, height;              // block
  int pictureWidth, pictureHeight;
  int reach() const { return luma ? 3 : 1; }  // filter taps before the sample; one more after
};

// A block that lies wholly outside the picture in one direction reads only
// the edge sample there: moving it to touch the edge with the fraction
// dropped gives the same prediction and keeps the window overlapping the
// picture.
void clampAxis(int& position, int& fraction, int size, int limit, int reach) {
  const int before = fraction ? reach : 0, after = fraction ? reach + 1 : 0;
  if (position + size - 1 + after < 0) {
    position = 1 - size;
    fraction = 0;
  } else if (position - before > limit - 1) {
    position = limit - 1;
    fraction = 0;
  }
}

// One direction of a window [start, start + length) against a picture side of
// `limit` samples, cut into parts that each overhang at most one end: the
// edge-replicating kernels take one overhang per direction. A window that
// overhangs both ends (a picture smaller than the window) becomes two parts
// that overlap inside the picture and write the same samples there.
struct Span {
  int first;   // offset in the window
  int length;
  int over;    // negative: columns before 0; positive: columns at or beyond the limit
};
int spansOf(int start, int length, int limit, Span (&out)[2]) {
  const int before = start < 0 ? -start : 0;
  const int after = start + length > limit ? start + length - limit : 0;
  if (before && after) {
    out[0] = {0, limit + before, -before};
    out[1] = {before, length - before, after};
    return 2;
  }
  out[0] = {0, length, before ? -before : after};
  return 1;
}

template <typename Sample>
class BlockPredictor {
 public:
  BlockPredictor(const McStages<Sample>& stages, const PlaneBlock& block) : k_(stages), b_(block) {}

  void predict(const Slot<Sample>& s0, const Slot<Sample>* s1, Sample* dst, int ds) {
    const int w = b_.width, h = b_.height;
    if (s1) {
      int16_t pred0[kMaxBlock * kMaxBlock], pred1[kMaxBlock * kMaxBlock];
      toIntermediate(s0, pred0);
      toIntermediate(*s1, pred1);
      if (s0.defaultWeight() && s1->defaultWeight()) {
        k_.average(dst, ds, pred0, pred1, w, h);
      } else {
        k_.weightBi(pred0, pred1, w, dst, ds, w, h, s0.weight, s1->weight, s0.offset + s1->offset);
      }
      return;
    }
    const Source src = fetch(s0);
    if (!s0.defaultWeight()) {
      k_.weightUni(b_.luma, src.block, src.stride, dst, ds, w, h, s0.xFrac, s0.yFrac, s0.weight, s0.offset);
      return;
    }
    const int r = b_.reach();
    if (s0.xFrac == 0 && s0.yFrac == 0) {
      k_.copy(dst, ds, src.block, src.stride, w, h);
    } else if (s0.yFrac == 0) {
      k_.toSamples(b_.luma, false, dst, ds, src.block - r, src.stride, w, h, s0.xFrac);
    } else if (s0.xFrac == 0) {
      k_.toSamples(b_.luma, true, dst, ds, src.block - ptrdiff_t{r} * src.stride, src.stride, w, h, s0.yFrac);
    } else {
      int16_t rows[kMaxBlock * kMaxWindow];
      k_.toInter(b_.luma, false, rows, w, src.block - r - ptrdiff_t{r} * src.stride, src.stride, w, h + 2 * r + 1,
                 s0.xFrac);
      k_.interToSamples(b_.luma, dst, ds, rows, w, w, h, s0.yFrac);
    }
  }

 private:
  struct Source {
    const Sample* block;  // the block's own position; the filter reach is readable around it
    int stride;
  };

  struct Window {
    int x0, y0, width, height;  // in picture coordinates, with the filter reach
    int left, top;              // the block's offset inside it
  };
  Window windowOf(const Slot<Sample>& s) const {
    const int r = b_.reach();
    Window win;
    win.left = s.xFrac ? r : 0;
    win.top = s.yFrac ? r : 0;
    win.x0 = s.xInt - win.left;
    win.y0 = s.yInt - win.top;
    win.width = b_.width + (s.xFrac ? 2 * r + 1 : 0);
    win.height = b_.height + (s.yFrac ? 2 * r + 1 : 0);
    return win;
  }
  bool inside(const Window& win) const {
    return win.x0 >= 0 && win.y0 >= 0 && win.x0 + win.width <= b_.pictureWidth &&
           win.y0 + win.height <= b_.pictureHeight;
  }
  const Sample* at(const Slot<Sample>& s, int x, int y) const {
    return s.plane + static_cast<ptrdiff_t>(y) * s.stride + x;
  }

  // Runs `copy` (source at the part's unclipped position, its stride, the
  // part's offset in the window, size and overhangs) over the parts of a
  // window that reaches outside the picture.
  template <typename Copy>
  void forEachPart(const Slot<Sample>& s, const Window& win, Copy copy) const {
    Span columns[2], rows[2];
    const int nc = spansOf(win.x0, win.width, b_.pictureWidth, columns);
    const int nr = spansOf(win.y0, win.height, b_.pictureHeight, rows);
    for (int i = 0; i < nr; ++i) {
      for (int j = 0; j < nc; ++j) {
        copy(at(s, win.x0 + columns[j].first, win.y0 + rows[i].first), s.stride, columns[j].first, rows[i].first,
             columns[j].length, rows[i].length, columns[j].over, rows[i].over);
      }
    }
  }

  // The block and its filter reach, read in place when inside the picture,
  // else copied with the edge replicated into the local window.
  Source fetch(const Slot<Sample>& s) {
    const Window win = windowOf(s);
    if (inside(win)) return {at(s, s.xInt, s.yInt), s.stride};
    forEachPart(s, win, [&](const Sample* src, int ss, int x, int y, int w, int h, int xOver, int yOver) {
      k_.copyPadded(src, ss, window_ + y * win.width + x, win.width, w, h, xOver, yOver);
    });
    return {window_ + win.top * win.width + win.left, win.width};
  }

  void toIntermediate(const Slot<Sample>& s, int16_t* dst) {
    const int w = b_.width, h = b_.height, r = b_.reach();
    if (s.xFrac == 0 && s.yFrac == 0) {
      const Window win = windowOf(s);
      if (inside(win)) {
        k_.fullToInter(at(s, s.xInt, s.yInt), s.stride, dst, w, w, h);
      } else {
        forEachPart(s, win, [&](const Sample* src, int ss, int x, int y, int pw, int ph, int xOver, int yOver) {
          k_.fullToInterPadded(src, ss, dst + y * w + x, w, pw, ph, xOver, yOver);
        });
      }
      return;
    }
    const Source src = fetch(s);
    if (s.yFrac == 0) {
      k_.toInter(b_.luma, false, dst, w, src.block - r, src.stride, w, h, s.xFrac);
    } else if (s.xFrac == 0) {
      k_.toInter(b_.luma, true, dst, w, src.block - ptrdiff_t{r} * src.stride, src.stride, w, h, s.yFrac);
    } else {
      int16_t rows[kMaxBlock * kMaxWindow];
      k_.toInter(b_.luma, false, rows, w, src.block - r - ptrdiff_t{r} * src.stride, src.stride, w, h + 2 * r + 1,
                 s.xFrac);
      k_.interToInter(b_.luma, dst, w, rows, w, w, h, s.yFrac);
    }
  }

  const McStages<Sample>& k_;
  PlaneBlock b_;
  Sample window_[kMaxWindow * kMaxWindow];
};

}  // namespace

template <typename Sample>
void WqkRefData<Sample>::setGeometry(int lumaWidth, int lumaHeight, int bitDepthY, int bitDepthC, int chromaFormat) {
  Geometry& g = geometry_;
  g.lumaWidth = lumaWidth;
  g.lumaHeight = lumaHeight;
  g.bitDepthY = bitDepthY;
  g.bitDepthC = bitDepthC;
  g.chromaFormat = chromaFormat;
  g.sx = chromaFormat == 1 || chromaFormat == 2 ? 1 : 0;
  g.sy = chromaFormat == 1 ? 1 : 0;
  g.chromaWidth = lumaWidth >> g.sx;
  g.chromaHeight = lumaHeight >> g.sy;
}

template <typename Sample>
void WqkRefData<Sample>::startSlice(const PredWeightTable* weights) {
  count_[0] = count_[1] = 0;
  weights_ = weights;
}

template <typename Sample>
void WqkRefData<Sample>::addReference(int list, const PlaneSet<Sample>& planes, uint32_t word) {
  int& n = count_[list & 1];
  if (n >= kMaxReferences) return;
  words_[list & 1][n] = word;
  references_[list & 1][n++] = planes;
}

template <typename Sample>
void WqkRefData<Sample>::predictPu(const PuMotion& motion, uint64_t positionAndSize,
                                   const PlaneSet<Sample>& target) const {
  const Geometry& g = geometry_;
  const uint32_t position = static_cast<uint32_t>(positionAndSize), size = static_cast<uint32_t>(positionAndSize >> 32);
  const int x = highHalf(position), y = lowHalf(position), w = highHalf(size), h = lowHalf(size);
  if (w <= 0 || h <= 0 || w > kMaxBlock || h > kMaxBlock || g.lumaWidth <= 0 || g.lumaHeight <= 0) return;

  // Slot 0 takes the first list used, slot 1 list 1 when both are.
  Slot<Sample> luma[2], cb[2], cr[2];
  int used = 0;
  for (int list = 0; list < 2; ++list) {
    const int refIdx = motion.refIdx[list];
    if (refIdx < 0 || refIdx >= count_[list]) continue;
    const PlaneSet<Sample>& ref = references_[list][refIdx];
    const PredWeight* weight = weights_ ? &weights_->list[list][refIdx] : nullptr;
    const int xQ = 4 * x + mvX(motion.mv[list]), yQ = 4 * y + mvY(motion.mv[list]);

    Slot<Sample>& l = luma[used];
    l = {ref.y, ref.lumaStride, xQ >> 2, yQ >> 2, xQ & 3, yQ & 3};
    clampAxis(l.xInt, l.xFrac, w, g.lumaWidth, 3);
    clampAxis(l.yInt, l.yFrac, h, g.lumaHeight, 3);
    if (weight) {
      l.weight = weight->luma_weight;
      l.offset = weight->luma_offset;
    }
    if (g.chromaFormat != 0) {
      // Chroma fractions in eighth samples: a quarter luma sample is two
      // eighths of a chroma sample in a direction without subsampling.
      const int xIntC = xQ >> (2 + g.sx), yIntC = yQ >> (2 + g.sy);
      const int xFracC = (xQ & ((4 << g.sx) - 1)) << (1 - g.sx), yFracC = (yQ & ((4 << g.sy) - 1)) << (1 - g.sy);
      for (Slot<Sample>* c : {&cb[used], &cr[used]}) {
        *c = {c == &cb[used] ? ref.cb : ref.cr, ref.chromaStride, xIntC, yIntC, xFracC, yFracC};
        clampAxis(c->xInt, c->xFrac, w >> g.sx, g.chromaWidth, 1);
        clampAxis(c->yInt, c->yFrac, h >> g.sy, g.chromaHeight, 1);
      }
      if (weight) {
        cb[used].weight = weight->cb_weight;
        cb[used].offset = weight->cb_offset;
        cr[used].weight = weight->cr_weight;
        cr[used].offset = weight->cr_offset;
      }
    }
    ++used;
  }
  if (used == 0) return;

  McStages<Sample> lumaStages, chromaStages;
  lumaStages.bitDepth = g.bitDepthY;
  chromaStages.bitDepth = g.bitDepthC;
  // Two lists giving the same block with the same weight predict as one.
  auto second = [used](Slot<Sample>* slots) { return used == 2 && !slots[0].sameBlockAs(slots[1]) ? &slots[1] : nullptr; };

  BlockPredictor<Sample>(lumaStages, {true, w, h, g.lumaWidth, g.lumaHeight})
      .predict(luma[0], second(luma), target.y, target.lumaStride);
  if (g.chromaFormat == 0) return;
  const PlaneBlock chroma{false, w >> g.sx, h >> g.sy, g.chromaWidth, g.chromaHeight};
  BlockPredictor<Sample>(chromaStages, chroma).predict(cb[0], second(cb), target.cb, target.chromaStride);
  BlockPredictor<Sample>(chromaStages, chroma).predict(cr[0], second(cr), target.cr, target.chromaStride);
}

template class WqkRefData<uint8_t>;
template class WqkRefData<uint16_t>;

}  // namespace wqkhevc
