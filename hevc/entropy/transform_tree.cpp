// The transform tree and transform units of a coding unit (H.265 7.3.8.8,
// 7.3.8.10, 7.3.8.12): split and cbf flags, QP and chroma QP offset deltas,
// and the residual blocks of each unit.
#include <algorithm>

#include "hevc/entropy/entropy_decoder.h"
#include "hevc/entropy/scan_order.h"

namespace wqkhevc {
namespace {

// Cbf bytes hold one flag per tree depth, with bit 0 for the root.
bool bitAt(uint8_t bits, int depth) { return ((bits >> depth) & 1) != 0; }

}  // namespace

// Returns whether any luma block at or under this node is coded. The chroma flags come by value,
// so each child starts from its parent's bits and cannot disturb its siblings.
bool EntropyDecoder::decodeTransformTree(CodingUnit& cu, int x0, int y0, int log2Size, int depth, int blkIdx,
                                         ChromaCbf flags) {
  const SliceCodingParams& p = sbac_.params();
  const bool intra = cu.predMode == kPredIntra;
  // An intra CU with four partitions is split at depth 0 without a flag, so it gets one more level
  // to make up for that.
  const int maxDepth = intra ? p.max_th_depth_intra + (cu.intraSplit ? 1 : 0) : p.max_th_depth_inter;
  const bool interSplit =
      p.max_th_depth_inter == 0 && cu.predMode == kPredInter && cu.partMode != kPart2Nx2N && depth == 0;
  bool split;
  if (log2Size <= p.log2_max_tb && log2Size > p.log2_min_tb && depth < maxDepth && !(cu.intraSplit && depth == 0)) {
    // The context offset falls with size: 0 for 32x32, 1 for 16x16 and 2 for 8x8.
    split = sbac_.decodeBin(kCtxSplitTransform + 5 - log2Size);
  } else {
    split = log2Size > p.log2_max_tb || (cu.intraSplit && depth == 0) || interSplit;
  }

  // Chroma flags: read at depth 0 or under a set parent flag; a 4x4 luma
  // node outside 4:4:4 carries its parent's.
  const int chromaArrayType = p.chromaArrayType();
  // At depth 2, mine is 4 and below is 3: the ancestors' bits survive and this node's own bit
  // starts clear.
  const uint8_t mine = static_cast<uint8_t>(1 << depth);
  const uint8_t below = static_cast<uint8_t>(mine - 1);
  flags.cb &= below;
  flags.cr &= below;
  flags.cbLower &= below;
  flags.crLower &= below;
  if ((log2Size > 2 && chromaArrayType != 0) || chromaArrayType == 3) {
    // In 4:2:2 a chroma area is two square blocks, so a second flag is needed where the blocks are
    // final: at a leaf, or at a split 8x8 node, whose 4x4 children share its chroma.
    const bool lower = chromaArrayType == 2 && (!split || log2Size == 3);
    for (int c = 0; c < 2; ++c) {
      uint8_t& upper = c == 0 ? flags.cb : flags.cr;
      uint8_t& second = c == 0 ? flags.cbLower : flags.crLower;
      if (depth == 0 || bitAt(upper, depth - 1)) {
        if (sbac_.decodeBin(kCtxCbfChroma + depth)) upper |= mine;
        if (lower && sbac_.decodeBin(kCtxCbfChroma + depth)) second |= mine;
      }
    }
  } else if (chromaArrayType != 0 && depth > 0) {
    // Copying the parent's bit lets each 4x4 unit see the shared chroma as coded, although the
    // blocks themselves are read only with the fourth one.
    const auto inherit = [&](uint8_t& bits) {
      if (bitAt(bits, depth - 1)) bits |= mine;
    };
    inherit(flags.cb);
    inherit(flags.cr);
    inherit(flags.cbLower);
    inherit(flags.crLower);
  }

  if (split) {
    const int half = 1 << (log2Size - 1);
    // Records are appended in decoding order, so those from here to the final tuCount are exactly
    // the ones under this node. They get this depth's bit if any of them has coded luma.
    const int firstTu = syntax_->tuCount;
    bool anyLuma = false;
    for (int k = 0; k < 4; ++k) {
      anyLuma |= decodeTransformTree(cu, x0 + (k & 1) * half, y0 + (k >> 1) * half, log2Size - 1, depth + 1, k, flags);
    }
    if (anyLuma) {
      for (int t = firstTu; t < syntax_->tuCount; ++t) syntax_->tu[t].cbfLuma |= mine;
    }
    return anyLuma;
  }

  const bool anyChroma = ((flags.cb | flags.cr | flags.cbLower | flags.crLower) & mine) != 0;
  bool cbfLuma = true;
  // An inter root without coded chroma reads no flag: luma is then taken as coded, since the unit
  // would otherwise have no residual at all.
  if (intra || depth != 0 || anyChroma) cbfLuma = sbac_.decodeBin(kCtxCbfLuma + (depth == 0 ? 1 : 0));
  const int tu = newTu(depth);
  TuRecord& record = syntax_->tu[tu];
  // Only this depth's bit is set here; the enclosing calls add theirs once their four children
  // have returned.
  record.cbfLuma = cbfLuma ? mine : 0;
  record.cbfCb = flags.cb;
  record.cbfCr = flags.cr;
  record.cbfCbLower = flags.cbLower;
  record.cbfCrLower = flags.crLower;
  decodeTransformUnit(cu, tu, x0, y0, log2Size, depth, blkIdx, cbfLuma, flags);
  return cbfLuma;
}

// Reads the deltas and residual blocks of one leaf, in bitstream order. The coefficient positions
// move on at the end even when nothing was coded, so each unit keeps its own place in the buffers.
void EntropyDecoder::decodeTransformUnit(CodingUnit& cu, int tuIndex, int x0, int y0, int log2Size, int depth,
                                         int blkIdx, bool cbfLuma, ChromaCbf flags) {
  const SliceCodingParams& p = sbac_.params();
  const int chromaArrayType = p.chromaArrayType();
  const bool chromaHere = log2Size > 2 || chromaArrayType == 3;
  // Chroma shared by four 4x4 units belongs at the first one's position and record. Both are saved
  // now, because chromaPos_ has moved on by the time the fourth unit reads it.
  if (!chromaHere && blkIdx == 0) {
    cu.siblingChromaPos = chromaPos_;
    cu.firstSiblingTu = tuIndex;
  }
  const bool cbf[2][2] = {{bitAt(flags.cb, depth), bitAt(flags.cbLower, depth)},
                          {bitAt(flags.cr, depth), bitAt(flags.crLower, depth)}};
  const bool cbfChroma = chromaArrayType != 0 && (cbf[0][0] || cbf[0][1] || cbf[1][0] || cbf[1][1]);

  if (cbfLuma || cbfChroma) {
    // For 4x4 units cbfChroma includes the inherited flags, so the delta may be read with the
    // first sibling even if only the shared chroma is coded.
    if ((p.pps_tools & kPpsToolCuQpDelta) && !cuQpDeltaCoded_) decodeQpDelta();
    if ((p.slice_tools & kSliceToolChromaQpOffset) && cbfChroma && !cu.bypass && !chromaQpOffsetCoded_) {
      decodeChromaQpOffset();
    }
    TuRecord& tu = syntax_->tu[tuIndex];
    if (cbfLuma) decodeResidualBlock(cu, tu, coefficients_.luma + lumaPos_, x0, y0, log2Size, 0, 0);
    const int blocks = chromaArrayType == 2 ? 2 : 1;
    if (chromaHere && chromaArrayType != 0) {
      const int log2C = chromaArrayType == 3 ? log2Size : log2Size - 1;
      const bool crossComponent = (p.pps_tools & kPpsToolCrossComponent) && cbfLuma &&
                                  (cu.predMode != kPredIntra || cu.chromaSyntax[0] == 4);
      for (int c = 0; c < 2; ++c) {
        if (crossComponent) decodeCrossComponent(tu, c);
        int16_t* plane = c == 0 ? coefficients_.cb : coefficients_.cr;
        for (int t = 0; t < blocks; ++t) {
          if (!cbf[c][t]) continue;
          // Transform-skip bits are 0 for luma, then Cb, then Cr. In 4:2:2 Cb has bits 1 and 2 and
          // Cr 3 and 4; otherwise they have 1 and 2. The second block follows the first directly:
          // for 8x8 blocks it starts 64 levels later.
          decodeResidualBlock(cu, tu, plane + chromaPos_ + (t << (2 * log2C)), x0, y0, log2C, c + 1,
                              1 + c * blocks + t);
        }
      }
    } else if (blkIdx == 3 && chromaArrayType != 0) {
      // The chroma of four 4x4 luma units: one 4x4 block (two in 4:2:2)
      // per component, kept with the first sibling.
      TuRecord& first = syntax_->tu[cu.firstSiblingTu];
      // The fourth unit is the bottom right one, so stepping back 4 samples both ways gives the
      // corner of the shared 8x8 area.
      const int half = 4;
      for (int c = 0; c < 2; ++c) {
        int16_t* plane = c == 0 ? coefficients_.cb : coefficients_.cr;
        for (int t = 0; t < blocks; ++t) {
          if (!cbf[c][t]) continue;
          decodeResidualBlock(cu, first, plane + cu.siblingChromaPos + t * 16, x0 - half, y0 - half, 2, c + 1,
                              1 + c * blocks + t);
        }
      }
    }
  }
  lumaPos_ += 1 << (2 * log2Size);
  chromaPos_ += (1 << (2 * log2Size)) >> chromaShift_;
}

// The magnitude is a unary prefix of up to 5, extended by an Exp-Golomb suffix only when the
// prefix is full. The first bin has its own context and the others share one. Five ones, a suffix
// of 2 and a set sign bin give -7.
void EntropyDecoder::decodeQpDelta() {
  int prefix = 0;
  while (prefix < 5 && sbac_.decodeBin(kCtxCuQpDelta + (prefix == 0 ? 0 : 1))) ++prefix;
  int64_t value = prefix;
  if (prefix == 5) value += decodeExpGolomb(0);
  if (value != 0 && sbac_.decodeBypass()) value = -value;
  cuQpDeltaVal_ = static_cast<int32_t>(value);
  cuQpDeltaCoded_ = true;
}

// Stores 0 for no offset, otherwise the list index plus one. With cMax 5 the index needs no
// closing zero bin at 5, and the result is 1 to 6.
void EntropyDecoder::decodeChromaQpOffset() {
  const int cMax = sbac_.params().chroma_qp_offset_list_len_minus1;
  chromaQpOffset_ = 0;
  if (sbac_.decodeBin(kCtxChromaQpOffsetFlag)) {
    int index = 0;
    while (index < cMax && sbac_.decodeBin(kCtxChromaQpOffsetIdx)) ++index;
    chromaQpOffset_ = static_cast<uint8_t>(index + 1);
  }
  chromaQpOffsetCoded_ = true;
}

// The unary value 0 to 4 maps to a magnitude of 0, 1, 2, 4 or 8. Each component has four contexts
// for it and one for the sign, so value 3 with the sign set gives -4.
void EntropyDecoder::decodeCrossComponent(TuRecord& tu, int c) {
  int value = 0;
  while (value < 4 && sbac_.decodeBin(kCtxResScale + 4 * c + value)) ++value;
  int scale = 0;
  if (value > 0) {
    scale = 1 << (value - 1);
    if (sbac_.decodeBin(kCtxResScale + 8 + c)) scale = -scale;
  }
  tu.resScaleVal[c] = static_cast<int8_t>(scale);
}

// Finds the quadrant that holds the position: in an 8x8 CU split in four, an offset of (4, 0) is
// part 1. Chroma has a mode per part only in 4:4:4; elsewhere entry 0 serves the whole CU.
int EntropyDecoder::intraModeAt(const CodingUnit& cu, int x0, int y0, int cIdx) const {
  int part = 0;
  if (cu.partMode == kPartNxN) {
    const int half = (1 << cu.log2Size) / 2;
    part = (y0 - cu.y0 >= half ? 2 : 0) + (x0 - cu.x0 >= half ? 1 : 0);
  }
  if (cIdx == 0) return cu.lumaModes[part];
  return cu.chromaModes[sbac_.params().chromaArrayType() == 3 ? part : 0];
}

void EntropyDecoder::decodeResidualBlock(const CodingUnit& cu, TuRecord& tu, int16_t* levels, int x0, int y0,
                                         int log2Size, int cIdx, int tsBit) {
  const SliceCodingParams& p = sbac_.params();
  const int context = cIdx > 0 ? 1 : 0;
  bool transformSkip = false;
  if ((p.pps_tools & kPpsToolTransformSkip) && !cu.bypass && log2Size <= p.log2_max_ts_size) {
    transformSkip = sbac_.decodeBin(kCtxTransformSkip + context);
    if (transformSkip) tu.transformSkip |= static_cast<uint8_t>(1 << tsBit);
  }
  bool explicitRdpcm = false;
  if (cu.predMode == kPredInter && (p.sps_tools & kSpsToolExplicitRdpcm) && (transformSkip || cu.bypass)) {
    explicitRdpcm = sbac_.decodeBin(kCtxExplicitRdpcm + context);
    if (explicitRdpcm) {
      tu.rdpcm[cIdx] = sbac_.decodeBin(kCtxExplicitRdpcmDir + context) ? kRdpcmVertical : kRdpcmHorizontal;
    }
  }

  const bool intra = cu.predMode == kPredIntra;
  // The -1 for inter blocks falls outside every mode range tested below.
  const int mode = intra ? intraModeAt(cu, x0, y0, cIdx) : -1;
  int scanIdx = kScanDiagonal;
  // Small intra blocks are scanned across the prediction direction: modes around horizontal (10)
  // take the vertical scan, those around vertical (26) the horizontal one. An 8x8 chroma block
  // qualifies only in 4:4:4.
  if (intra && (log2Size == 2 || (log2Size == 3 && (cIdx == 0 || p.chromaArrayType() == 3)))) {
    if (mode >= 6 && mode <= 14) scanIdx = kScanVertical;
    if (mode >= 22 && mode <= 30) scanIdx = kScanHorizontal;
  }
  // Implicit RDPCM (intra, transform skip, pure horizontal or vertical
  // prediction) rules sign hiding out, as explicit RDPCM does.
  const bool implicitRdpcm =
      intra && (p.sps_tools & kSpsToolImplicitRdpcm) && transformSkip && (mode == 10 || mode == 26);
  ResidualBlock block{};
  block.levels = levels;
  block.log2Size = static_cast<uint8_t>(log2Size);
  block.cIdx = static_cast<uint8_t>(cIdx);
  block.scanIdx = static_cast<uint8_t>(scanIdx);
  block.transformSkip = transformSkip;
  block.transquantBypass = cu.bypass;
  block.signHidingAllowed =
      (p.pps_tools & kPpsToolSignDataHiding) && !cu.bypass && !explicitRdpcm && !implicitRdpcm;
  residual_.decode(sbac_, block);
}

}  // namespace wqkhevc
