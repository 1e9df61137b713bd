/*
 * Applies sample adaptive offset to a plane's CTUs in place, for 8-bit and 16-bit samples through
 * one template. For each CTU it derives and stores the parameters and copies the deblocked samples
 * that later CTUs will need, and only then may leave early when SAO is off. Otherwise it saves the
 * coding units that must stay unchanged, runs a band or edge kernel over the block, patches the
 * corners of the diagonal classes and puts the saved units back. The stored parameters serve
 * merges from the right and from below, so those CTUs must come later.
 */
#include "hevc/filters/sao.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "hevc/filters/ctu_layout.h"
#include "hevc/kernels/dsp_kernel_table.h"

namespace wqkhevc {
namespace {

constexpr int kMaxCtb = 64;

int sign(int v) { return (v > 0) - (v < 0); }

// Neighbour a of each edge class; b lies opposite.
constexpr int kClassDx[4] = {-1, 0, -1, 1};
constexpr int kClassDy[4] = {0, -1, -1, -1};

}  // namespace

SaoLine::SaoLine() {
  columns_[0].resize(kMaxCtb);
  columns_[1].resize(kMaxCtb);
  scratch_.resize(kMaxCtb * kMaxCtb);
}

SaoPlane::SaoPlane(const LoopFilterPicture& picture, const SliceTable& slices, int plane)
    : picture_(picture), slices_(slices), plane_(plane) {
  const int sx = plane == 0 ? 0 : picture.chromaShiftX();
  const int sy = plane == 0 ? 0 : picture.chromaShiftY();
  width_ = picture.width >> sx;
  height_ = picture.height >> sy;
  ctbWidth_ = picture.ctbSize() >> sx;
  ctbHeight_ = picture.ctbSize() >> sy;
  bitDepth_ = plane == 0 ? picture.bitDepthLuma : picture.bitDepthChroma;
  above_.assign(picture.ctbRows, std::vector<uint16_t>(static_cast<size_t>(width_) + 2));
}

SaoCtuParams SaoPlane::derive(const SaoPictureRecords& records, int x, int y) const {
  const int index = y * picture_.ctbColumns + x;
  const SaoParams& sao = records.syntax[index].sao;
  const LoopFilterSlice* slice = slices_.find(records.owners[index].sliceId);
  // The slice of each CTU says whether SAO applies to it.
  if (slice == nullptr || !(plane_ == 0 ? slice->saoLuma : slice->saoChroma)) return SaoCtuParams{};
  // The neighbour's stored entry is already merged and scaled, so a chain of merges resolves in
  // one lookup; that CTU must have been through filterAs first.
  if ((sao.merge & kSaoMergeLeft) && x > 0) return records.params[index - 1][plane_];
  if ((sao.merge & kSaoMergeUp) && y > 0) return records.params[index - picture_.ctbColumns][plane_];
  SaoCtuParams p;
  const int type = plane_ == 0 ? sao.typeLuma : sao.typeChroma;
  if (type == kSaoEdge) {
    p.kind = static_cast<int8_t>((plane_ == 0 ? sao.eoClassLuma : sao.eoClassChroma) & 3);
  } else if (type == kSaoBand) {
    p.kind = static_cast<int8_t>(4 + (sao.bandPosition[plane_] & 31));
  } else {
    return p;
  }
  const int scale = plane_ == 0 ? picture_.saoOffsetScaleLuma : picture_.saoOffsetScaleChroma;
  // Multiplied rather than shifted, since offsets may be negative: -3 at scale 2 gives -12.
  for (int k = 0; k < 4; ++k) p.offset[k] = static_cast<int16_t>(sao.offset[plane_][k] * (1 << scale));
  return p;
}

// Whether the samples of the neighbouring CTU (x + dx, y + dy) may serve as
// edge-offset neighbours: inside the picture, and across a slice border only
// where the slice later in decoding order filters across its borders, across
// a tile border only where the picture filters across tiles.
bool SaoPlane::neighbourAvailable(const SaoPictureRecords& records, int x, int y, int dx, int dy) const {
  const int nx = x + dx, ny = y + dy;
  if (nx < 0 || ny < 0 || nx >= picture_.ctbColumns || ny >= picture_.ctbRows) return false;
  if (dx == 0 && dy == 0) return true;
  const CtuOwner& own = records.owners[y * picture_.ctbColumns + x];
  const CtuOwner& other = records.owners[ny * picture_.ctbColumns + nx];
  const LoopFilterSlice* mine = slices_.find(own.sliceId);
  const LoopFilterSlice* theirs = slices_.find(other.sliceId);
  if (mine == nullptr || theirs == nullptr) return false;
  // Segments with different ids can share one slice address, and then no slice border lies between
  // them.
  if (mine->sliceAddress != theirs->sliceAddress) {
    // The larger id marks the slice later in decoding order: between ids 4 and 5 the switch of 5
    // decides, whichever of them owns this CTU.
    const LoopFilterSlice* later = other.sliceId < own.sliceId ? mine : theirs;
    if (!later->acrossSlices) return false;
  }
  return other.tileId == own.tileId || picture_.acrossTiles;
}

template <typename Sample>
void SaoPlane::filterAs(const PicturePlanes& planes, const SaoPictureRecords& records, SaoLine& line, int x, int y) {
  const int index = y * picture_.ctbColumns + x;
  const SaoCtuParams params = derive(records, x, y);
  records.params[index][plane_] = params;

  const int x0 = x * ctbWidth_, y0 = y * ctbHeight_;
  const int w = std::min(ctbWidth_, width_ - x0), h = std::min(ctbHeight_, height_ - y0);
  const int stride = planes.stride[plane_];
  const auto plane = [&](int px, int py) -> Sample& { return *planes.at<Sample>(plane_, px, py); };
  // The whole bottom line is copied before any CTU of this row changes it; the last row has none
  // below to serve.
  if (x == 0 && y + 1 < picture_.ctbRows) {
    std::vector<uint16_t>& keep = above_[y + 1];
    for (int px = 0; px < width_; ++px) keep[px + 1] = plane(px, y0 + h - 1);
  }
  // The two columns swap roles by parity: CTU 3 reads columns_[0], which CTU 2 filled, and fills
  // columns_[1] for CTU 4. The copy comes before the early return, as the next CTU may filter even
  // if this one does not.
  const uint16_t* left = line.columns_[(x + 1) & 1].data();
  uint16_t* right = line.columns_[x & 1].data();
  for (int j = 0; j < h; ++j) right[j] = plane(x0 + w - 1, y0 + j);
  if (params.kind == SaoCtuParams::kOff) return;

  // Deblocked samples around the block, inside the picture.
  const uint16_t* above = above_[y].data();
  // Samples above and to the left may already be offset, so they come from the copies; those to
  // the right and below, including below-left, are still untouched in the plane. Inside the block
  // it reads the current values, so it must be called before the kernel runs. Positions outside
  // the picture give 0.
  const auto deblocked = [&](int px, int py) -> int {
    if (px < 0 || py < 0 || px >= width_ || py >= height_) return 0;
    if (py < y0) return above[px + 1];
    if (px < x0 && py < y0 + h) return left[py - y0];
    return plane(px, py);
  };

  // Coding units whose samples SAO must leave as they are.
  UnitBox kept[kMaxCusPerCtu];
  int keptCount = 0;
  if (picture_.pcmLoopFilterDisabled || picture_.transquantBypassEnabled) {
    const CtuSyntax& syntax = records.syntax[index];
    const int sx = plane_ == 0 ? 0 : picture_.chromaShiftX(), sy = plane_ == 0 ? 0 : picture_.chromaShiftY();
    int pu = 0;
    for (int c = 0; c < std::min<int>(syntax.cuCount, kMaxCusPerCtu); ++c) {
      const CuRecord& cu = syntax.cu[c];
      if (!hasCodingUnitSize(cu)) break;
      const bool keep = ((cu.flags & kCuTransquantBypass) && picture_.transquantBypassEnabled) ||
                        (picture_.pcmLoopFilterDisabled && isPcm(syntax, cu, pu));
      // Advanced before the skip below, so that pu still names the first prediction unit of the
      // next coding unit.
      pu += predictionUnitCount(cu);
      if (!keep) continue;
      const int size = 1 << cu.log2Size;
      kept[keptCount++] = UnitBox{cuX(cu) >> sx, cuY(cu) >> sy, size >> sx, size >> sy};
    }
  }
  Sample* block = planes.at<Sample>(plane_, x0, y0);
  for (const UnitBox& b : std::span(kept, keptCount)) {
    for (int j = b.y; j < std::min(b.y + b.height, h); ++j) {
      for (int i = b.x; i < std::min(b.x + b.width, w); ++i) line.scratch_[j * kMaxCtb + i] = block[j * stride + i];
    }
  }

  const int maxValue = (1 << bitDepth_) - 1;
  const DspKernelTable& k = dspKernels();
  Sample lastColumn[kMaxCtb];
  const auto pick = [](auto eight, auto sixteen) {
    if constexpr (sizeof(Sample) == 1) {
      return eight;
    } else {
      return sixteen;
    }
  };
  if (params.kind >= 4) {
    int32_t bands[32] = {};
    // Four consecutive bands get an offset, wrapping at 32: position 30 fills bands 30, 31, 0 and
    // 1.
    for (int j = 0; j < 4; ++j) bands[(params.kind - 4 + j) & 31] = params.offset[j];
    pick(k.saoBand8, k.saoBand16)(block, bands, bitDepth_, maxValue, w, h, stride, lastColumn);
  } else {
    const int eoClass = params.kind;
    // Indexed by 2 + sign(s - a) + sign(s - b), as in the corner code: s = 10 between 12 and 12
    // gives index 0 and so offset[0], between 12 and 10 index 1. The 0 in the middle leaves flat
    // or steadily rising samples alone.
    const int32_t table[5] = {params.offset[0], params.offset[1], 0, params.offset[2], params.offset[3]};
    bool available[3][3];
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) available[dy + 1][dx + 1] = neighbourAvailable(records, x, y, dx, dy);
    }
    const int ax = kClassDx[eoClass], ay = kClassDy[eoClass];
    // A border line is left out where its class looks into an unavailable CTU.
    const int xs = (ax != 0 && !available[1][0]) ? 1 : 0;
    const int xe = (ax != 0 && !available[1][2]) ? w - 1 : w;
    const int ys = (ay != 0 && !available[0][1]) ? 1 : 0;
    const int ye = (ay != 0 && !available[2][1]) ? h - 1 : h;

    // Where the diagonal classes leave the corners to their diagonal
    // neighbours: each corner's own rule, settled from deblocked samples.
    struct Corner {
      int cx, cy, value;
      bool settle;
    };
    Corner corners[4];
    int cornerCount = 0;
    if (ax != 0 && ay != 0) {
      const int xsPos[2] = {0, w - 1}, ysPos[2] = {0, h - 1};
      for (int cyi = 0; cyi < 2; ++cyi) {
        for (int cxi = 0; cxi < 2; ++cxi) {
          const int cx = xsPos[cxi], cy = ysPos[cyi];
          bool seen = false;
          // In a block one sample wide or high some corners coincide, and each position is entered
          // once.
          for (int n = 0; n < cornerCount; ++n) seen |= corners[n].cx == cx && corners[n].cy == cy;
          if (seen) continue;
          const auto ctuOf = [&](int px, int py) {
            const int dx = px < 0 ? -1 : px >= w ? 1 : 0, dy = py < 0 ? -1 : py >= h ? 1 : 0;
            return available[dy + 1][dx + 1];
          };
          const bool filtered = ctuOf(cx + ax, cy + ay) && ctuOf(cx - ax, cy - ay);
          const bool inRegion = cx >= xs && cx < xe && cy >= ys && cy < ye;
          const int s = deblocked(x0 + cx, y0 + cy);
          int value = s;
          if (filtered) {
            const int a = deblocked(x0 + cx + ax, y0 + cy + ay), b = deblocked(x0 + cx - ax, y0 + cy - ay);
            value = std::clamp(s + table[2 + sign(s - a) + sign(s - b)], 0, maxValue);
          }
          // Settled only where the region and the corner's own rule disagree, since the region's
          // trimming looks at the side CTUs and a corner also depends on a diagonal one. In class
          // 2, with the left CTU unavailable but the above-left one available, xs = 1 drops corner
          // (0, 0) although it must be filtered; in the reverse case the region covers it although
          // it must keep its value.
          corners[cornerCount++] = Corner{cx, cy, value, filtered != inRegion};
        }
      }
    }

    const int rw = xe - xs, rh = ye - ys;
    if (rw > 0 && rh > 0) {
      // The neighbours of the region above and to its left, as deblocked.
      Sample rowAbove[kMaxCtb + 2], leftColumn[kMaxCtb + 1];
      // Runs from one column left of the region to one past it, for the diagonal classes; with ys
      // = 1 this is the block's own first row.
      for (int i = -1; i <= rw; ++i) rowAbove[i + 1] = static_cast<Sample>(deblocked(x0 + xs + i, y0 + ys - 1));
      for (int j = 0; j <= rh; ++j) leftColumn[j] = static_cast<Sample>(deblocked(x0 + xs - 1, y0 + ys + j));
      Sample* region = block + ys * stride + xs;
      switch (eoClass) {
        case 0:
          // This kernel and the two diagonal ones are passed height before width; the vertical and
          // band kernels get width first.
          pick(k.saoEdgeHorizontal8, k.saoEdgeHorizontal16)(region, table, maxValue, leftColumn, rh, rw, stride,
                                                             lastColumn);
          break;
        case 1:
          pick(k.saoEdgeVertical8, k.saoEdgeVertical16)(region, table, maxValue, rowAbove + 1, rw, rh, stride,
                                                         lastColumn);
          break;
        case 2:
          pick(k.saoEdge135_8, k.saoEdge135_16)(region, table, maxValue, rowAbove + 1, leftColumn, rh, rw, stride,
                                                 lastColumn);
          break;
        default:
          pick(k.saoEdge45_8, k.saoEdge45_16)(region, table, maxValue, rowAbove + 1, leftColumn, rh, rw, stride,
                                               lastColumn);
      }
    }
    for (int n = 0; n < cornerCount; ++n) {
      if (corners[n].settle) block[corners[n].cy * stride + corners[n].cx] = static_cast<Sample>(corners[n].value);
    }
  }

  // Last of all, so that neither the kernel nor a settled corner alters a kept unit.
  for (const UnitBox& b : std::span(kept, keptCount)) {
    for (int j = b.y; j < std::min(b.y + b.height, h); ++j) {
      for (int i = b.x; i < std::min(b.x + b.width, w); ++i) {
        block[j * stride + i] = static_cast<Sample>(line.scratch_[j * kMaxCtb + i]);
      }
    }
  }
}

void SaoPlane::filterCtu(const PicturePlanes& planes, const SaoPictureRecords& records, SaoLine& line, int x,
                         int y) {
  if (planes.eightBit) {
    filterAs<uint8_t>(planes, records, line, x, y);
  } else {
    filterAs<uint16_t>(planes, records, line, x, y);
  }
}

// Raster order meets the order filterCtu needs, as (x + 1, y - 1) is done before (x, y). The
// planes share records.params, each writing its own component.
void saoPicture(const LoopFilterPicture& picture, const SliceTable& slices, const PicturePlanes& planes,
                const SaoPictureRecords& records) {
  for (int p = 0; p < picture.planes(); ++p) {
    SaoPlane plane(picture, slices, p);
    SaoLine line;
    for (int y = 0; y < picture.ctbRows; ++y) {
      for (int x = 0; x < picture.ctbColumns; ++x) plane.filterCtu(planes, records, line, x, y);
    }
  }
}

}  // namespace wqkhevc
