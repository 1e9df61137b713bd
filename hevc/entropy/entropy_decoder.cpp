/*
 * Parses the slice data of one CTU after another into CtuSyntax records and coefficient buffers.
 * After startSlice(), each decodeCtu() call reads SAO, then walks the coding quadtree down to
 * coding units, whose prediction data comes before their residual. Bins come from sbac_, so the
 * order of the reads is the bitstream's order and cannot be changed. The units share the left and
 * top neighbour arrays (one entry per 4 luma samples), the running QP and the two coefficient
 * positions, and each unit must update them before the next is parsed. Corrupt data raises
 * CorruptedBitstreamExpt, which leaves the CTU's records partly written.
 */
#include "hevc/entropy/entropy_decoder.h"

#include <algorithm>
#include <cstring>

namespace wqkhevc {
namespace {

// Intra mode assumed for neighbours that have none of their own: inter, skipped and PCM units, and
// units that are not available.
constexpr uint8_t kModeDc = 1;

// IntraPredModeC of 4:2:2 chroma from the mode 4:2:0 would use (H.265
// Table 8-3).
constexpr uint8_t kChroma422Mode[35] = {0,  1,  2,  2,  2,  2,  3,  5,  7,  8,  10, 12, 13, 15, 17, 18, 19, 20,
                                        21, 22, 23, 23, 24, 24, 25, 25, 26, 27, 27, 28, 28, 29, 29, 30, 31};

}  // namespace

// Has to run before the first decodeCtu() of a slice, because the CTU code takes its parameters
// from sbac_ and its chroma scaling from here.
void EntropyDecoder::startSlice(const SliceCodingParams& params, EntropyBsReader* reader) {
  sbac_.startSlice(params, reader);
  residual_.prepare(params);
  const int chromaArrayType = params.chromaArrayType();
  // Turns a luma sample count into the count of one chroma plane: a 16x16 block has 256, 128 or 64
  // chroma samples for 4:4:4, 4:2:2 and 4:2:0. 4:0:0 also gets 2, but PCM parsing writes no chroma
  // for it.
  chromaShift_ = chromaArrayType == 3 ? 0 : chromaArrayType == 2 ? 1 : 2;
  // The offset carries over from one CTU to the next, so the slice start is where it has to be
  // cleared.
  chromaQpOffset_ = 0;
}

// Sets up the neighbour arrays and output positions that the coding units of this CTU read.
void EntropyDecoder::beginCtu() {
  const SliceCodingParams& p = sbac_.params();
  ctbLog2_ = p.log2_ctb;
  ctuX_ = sbac_.column() << ctbLog2_;
  ctuY_ = sbac_.row() << ctbLog2_;
  const int units = 1 << (ctbLog2_ - 2);
  // With a left neighbour the arrays still hold the right column of the CTU decoded before, so
  // they are kept. Otherwise depth 0, not skipped and DC make the neighbour count for nothing.
  if (!sbac_.leftAvailable()) {
    std::memset(leftDepthSkip_, 0, sizeof leftDepthSkip_);
    std::memset(leftIntra_, kModeDc, sizeof leftIntra_);
  }
  // Above the CTU only depths and skips are looked at: the intra mode
  // candidate above a CTU is always DC and QP prediction stays inside it.
  std::memset(topIntra_, kModeDc, sizeof topIntra_);
  std::memset(topDepthSkip_, 0, sizeof topDepthSkip_);
  if (sbac_.aboveAvailable() && aboveLine_ != nullptr) {
    for (int i = 0; i < units; ++i) {
      // The line has one entry per 8 luma samples, the smallest CU size, so two 4-sample units
      // share an entry: with ctuX_ 64, units 4 and 5 both read entry 10.
      const size_t at = static_cast<size_t>((ctuX_ >> 3) + (i >> 1));
      if (at < aboveLineSize_) topDepthSkip_[i] = aboveLine_[at];
    }
  }
  // The buffers are per CTU, so both write positions start again at zero.
  lumaPos_ = 0;
  chromaPos_ = 0;
  sbac_.beginCtu();
}

// Saves the CTU's bottom row of depths and skip flags for the CTU below. It must follow the
// quadtree, since until then topDepthSkip_ still holds values from further up.
void EntropyDecoder::endCtu() {
  if (aboveLine_ != nullptr) {
    const int units = 1 << (ctbLog2_ - 3);
    for (int i = 0; i < units; ++i) {
      const size_t at = static_cast<size_t>((ctuX_ >> 3) + i);
      // Units 2i and 2i + 1 belong to the same CU, as none is narrower than 8 samples, so the even
      // one is enough.
      if (at < aboveLineSize_) aboveLine_[at] = topDepthSkip_[2 * i];
    }
  }
}

// Decodes one CTU and returns whether it was the last of its slice. The records keep old contents
// beyond the new counts, so readers must stop at cuCount, puCount and tuCount.
bool EntropyDecoder::decodeCtu(CtuSyntax& syntax, const CtuCoefficients& coefficients) {
  syntax_ = &syntax;
  coefficients_ = coefficients;
  syntax.cuCount = 0;
  syntax.puCount = 0;
  syntax.tuCount = 0;
  // decodeSao() may be skipped, may return early on a merge or may leave out a component; these
  // resets make such cases read as off. On a merge the types stay off too, so readers must look at
  // merge first.
  syntax.sao.typeLuma = kSaoOff;
  syntax.sao.typeChroma = kSaoOff;
  syntax.sao.merge = 0;
  qpAverage_.reset();
  beginCtu();

  const SliceCodingParams& p = sbac_.params();
  if ((p.sps_tools & kSpsToolSao) && (p.slice_tools & (kSliceToolSaoLuma | kSliceToolSaoChroma))) decodeSao(syntax.sao);
  decodeQuadtree(0, 0, ctbLog2_, 0);
  qpAverage_.compute();

  // The end-of-slice flag follows the last coding unit, and is a terminate bin rather than a
  // context-coded one.
  const bool end = sbac_.decodeTerminate() != 0;
  syntax.end_of_slice = end ? 1 : 0;
  if (end) sbac_.finishTerminated();
  endCtu();
  // Both are read before sbac_.endCtu(), so that they describe this CTU whatever that call does to
  // the position.
  const bool rowEnd = sbac_.lastInTileRow();
  const bool tileEnd = sbac_.lastInTile();
  sbac_.endCtu();
  // With wavefronts a substream ends with each CTU row of a tile, with tiles at each tile's end.
  // At the end of the slice no such bit is coded, hence the test of end.
  if (!end && (((p.pps_tools & kPpsToolEntropyCodingSync) && rowEnd) || ((p.pps_tools & kPpsToolTiles) && tileEnd))) {
    // end_of_subset_one_bit, then byte_alignment(): the next substream.
    if (!sbac_.decodeTerminate()) throw CorruptedBitstreamExpt();
    sbac_.finishTerminated();
  }
  return end;
}

// Reads the SAO syntax of one CTU. On a merge just the direction is stored, and the classes, bands
// and offsets keep whatever the record held before.
void EntropyDecoder::decodeSao(SaoParams& sao) {
  const SliceCodingParams& p = sbac_.params();
  uint8_t merge = 0;
  // The left flag comes first, and the upper one is coded only if left was not chosen. A neighbour
  // that is not available has no flag in the stream.
  if (sbac_.leftAvailable() && sbac_.decodeBin(kCtxSaoMerge)) merge = kSaoMergeLeft;
  if (merge == 0 && sbac_.aboveAvailable() && sbac_.decodeBin(kCtxSaoMerge)) merge = kSaoMergeUp;
  sao.merge = merge;
  if (merge != 0) return;

  const int components = p.chromaArrayType() != 0 ? 3 : 1;
  for (int c = 0; c < components; ++c) {
    if (!(p.slice_tools & (c == 0 ? kSliceToolSaoLuma : kSliceToolSaoChroma))) continue;
    // Cr has no type of its own: it shares typeChroma with Cb, and below also the edge class, but
    // has its own offsets and band position.
    if (c < 2) {
      // sao_type_idx: truncated rice of two bins, the second in bypass.
      uint8_t type = kSaoOff;
      if (sbac_.decodeBin(kCtxSaoType)) type = sbac_.decodeBypass() ? kSaoEdge : kSaoBand;
      (c == 0 ? sao.typeLuma : sao.typeChroma) = type;
    }
    const uint8_t type = c == 0 ? sao.typeLuma : sao.typeChroma;
    if (type == kSaoOff) continue;
    const int cMax = sbac_.saoOffsetMax[c > 0 ? 1 : 0];
    int offsets[4];
    // Truncated unary: with cMax 7, bins 1110 give 3, and seven ones give 7 with no closing zero.
    for (int& offset : offsets) {
      offset = 0;
      while (offset < cMax && sbac_.decodeBypass()) ++offset;
    }
    if (type == kSaoBand) {
      // Band signs follow after all four magnitudes, and a zero offset has none.
      for (int& offset : offsets) {
        if (offset != 0 && sbac_.decodeBypass()) offset = -offset;
      }
      sao.bandPosition[c] = static_cast<uint8_t>(sbac_.decodeBypassBins(5));
    } else {
      offsets[2] = -offsets[2];
      offsets[3] = -offsets[3];
      if (c == 0) sao.eoClassLuma = static_cast<uint8_t>(sbac_.decodeBypassBins(2));
      if (c == 1) sao.eoClassChroma = static_cast<uint8_t>(sbac_.decodeBypassBins(2));
    }
    for (int i = 0; i < 4; ++i) sao.offset[c][i] = static_cast<int8_t>(offsets[i]);
  }
}

// Recurses through the coding quadtree in z-order. x0 and y0 are luma positions inside the CTU,
// and depth counts the splits so far.
void EntropyDecoder::decodeQuadtree(int x0, int y0, int log2Size, int depth) {
  const SliceCodingParams& p = sbac_.params();
  const int size = 1 << log2Size;
  const bool inside = ctuX_ + x0 + size <= p.tile_width && ctuY_ + y0 + size <= p.tile_height;
  // A block that crosses the right or lower edge is split without a flag, and one of minimum size
  // is never split. With tile_height 1080, a 64x64 CTU at y = 1024 reaches 1088 and so splits
  // unasked.
  bool split = log2Size > p.log2_min_cb;
  if (inside && split) {
    // Bit 0 of an entry is the skip flag, so the depth starts at bit 1. At depth 1, a left depth
    // of 2 and an upper depth of 1 select the second context.
    const int deeper = ((leftDepthSkip_[y0 >> 2] >> 1) > depth ? 1 : 0) + ((topDepthSkip_[x0 >> 2] >> 1) > depth ? 1 : 0);
    split = sbac_.decodeBin(kCtxSplitCu + deeper);
  }
  if (log2Size >= sbac_.log2MinCuQpDeltaSize) {
    // A quantisation group starts: its prediction from the left and upper
    // QpY inside the CTU, else from the QpY of the CU decoded last.
    cuQpDeltaCoded_ = false;
    cuQpDeltaVal_ = 0;
    const int32_t prev = sbac_.qpPrev;
    const int32_t left = x0 > 0 ? leftQp_[y0 >> 2] : prev;
    const int32_t above = y0 > 0 ? topQp_[x0 >> 2] : prev;
    // Rounded average: 30 and 33 give 32. Nested blocks at or above the group size repeat this,
    // and the innermost result is in force when a CU is decoded.
    qpYPred_ = (left + above + 1) >> 1;
  }
  // A new chroma offset group may code an offset again. The value itself stays, and applies until
  // another one is read.
  if ((p.slice_tools & kSliceToolChromaQpOffset) && log2Size >= ctbLog2_ - p.diff_cu_chroma_qp_offset_depth) {
    chromaQpOffsetCoded_ = false;
  }
  if (!split) {
    decodeCodingUnit(x0, y0, log2Size, depth);
    return;
  }
  const int half = size / 2;
  for (int k = 0; k < 4; ++k) {
    const int x1 = x0 + (k & 1) * half;
    const int y1 = y0 + (k >> 1) * half;
    // Quadrants that start beyond the edge are not in the bitstream at all.
    if (ctuX_ + x1 < p.tile_width && ctuY_ + y1 < p.tile_height) decodeQuadtree(x1, y1, log2Size - 1, depth + 1);
  }
}

// Adds the QP delta to the prediction and wraps the result into -offset to 51. With offset 0,
// prediction 50 and delta 5 give 107 % 52 = 3.
int32_t EntropyDecoder::cuQpY() const {
  const int64_t offset = sbac_.qpBdOffsetY;
  const int64_t range = 52 + offset;
  int64_t qp = (int64_t{qpYPred_} + cuQpDeltaVal_ + 52 + 2 * offset) % range;
  // The remainder of a negative number is negative in C++, so it needs lifting back into the
  // range.
  if (qp < 0) qp += range;
  return static_cast<int32_t>(qp - offset);
}

// Claims the next transform unit record and returns its index. The record is zeroed because it may
// still hold values from an earlier picture.
int EntropyDecoder::newTu(int depth) {
  // 256 is the number of 4x4 units in a 64x64 CTU; the check comes before the write.
  if (syntax_->tuCount >= kMaxTusPerCtu) throw CorruptedBitstreamExpt();
  const int index = syntax_->tuCount++;
  TuRecord& tu = syntax_->tu[index];
  tu = TuRecord{};
  tu.trafoDepth = static_cast<uint8_t>(depth);
  return index;
}

// Stands in for the transform tree of a CU without residual: one unit with no coded blocks. The
// positions still move past the whole CU, or every later block would land in the wrong place. A
// 32x32 CU in 4:2:0 advances luma by 1024 and chroma by 256.
void EntropyDecoder::skipResidual(int log2Size) {
  newTu(0);
  lumaPos_ += 1 << (2 * log2Size);
  chromaPos_ += (1 << (2 * log2Size)) >> chromaShift_;
}

// Parses one CU: prediction, then residual, then the QP and neighbour updates that the following
// units depend on.
void EntropyDecoder::decodeCodingUnit(int x0, int y0, int log2Size, int depth) {
  const SliceCodingParams& p = sbac_.params();
  // This also bounds the prediction units, which have no check of their own: 64 CUs with at most
  // four each give kMaxPusPerCtu.
  if (syntax_->cuCount >= kMaxCusPerCtu) throw CorruptedBitstreamExpt();
  CuRecord& record = syntax_->cu[syntax_->cuCount++];
  record = CuRecord{};
  record.position = static_cast<uint32_t>(x0) << 16 | static_cast<uint32_t>(y0);
  record.log2Size = static_cast<uint8_t>(log2Size);

  CodingUnit cu{};
  cu.x0 = x0;
  cu.y0 = y0;
  cu.log2Size = log2Size;
  cu.depth = depth;
  const int size = 1 << log2Size;

  if (p.pps_tools & kPpsToolTransquantBypass) cu.bypass = sbac_.decodeBin(kCtxTransquantBypass);
  bool skip = false;
  if (p.slice_type != TZ7_SLICE_I) {
    const int skipped = (leftDepthSkip_[y0 >> 2] & 1) + (topDepthSkip_[x0 >> 2] & 1);
    skip = sbac_.decodeBin(kCtxCuSkip + skipped);
  }

  bool pcm = false;
  if (skip) {
    cu.predMode = kPredSkip;
    cu.partMode = kPart2Nx2N;
    // A skipped CU is one merged block, so nothing but its merge index is read.
    cu.merge = true;
    PuRecord& pu = syntax_->pu[syntax_->puCount++];
    pu = PuRecord{};
    pu.flags = kPuMerge;
    pu.intraModeY = kModeDc;
    pu.mergeIdx = static_cast<uint8_t>(decodeMergeIdx());
  } else {
    const bool intra = p.slice_type == TZ7_SLICE_I || sbac_.decodeBin(kCtxPredMode);
    cu.predMode = intra ? kPredIntra : kPredInter;
    cu.partMode = static_cast<uint8_t>(decodePartMode(intra, log2Size));
    if (intra) {
      // The terminate bin must stay last in this condition: it consumes bits, and the flag is
      // present only for an unsplit CU within the PCM size limits.
      pcm = cu.partMode == kPart2Nx2N && (p.sps_tools & kSpsToolPcm) && log2Size >= p.log2_min_pcm &&
            log2Size <= p.log2_max_pcm && sbac_.decodeTerminate();
      if (pcm) {
        PuRecord& pu = syntax_->pu[syntax_->puCount++];
        pu = PuRecord{};
        pu.intraModeY = kModeDc;
        pu.flags = kPuPcm;
        decodePcm(cu);
      } else {
        decodeIntraModes(cu);
      }
    } else {
      const PartGeometry parts = partGeometry(cu.partMode, size);
      for (int k = 0; k < parts.count; ++k) {
        PuRecord& pu = syntax_->pu[syntax_->puCount++];
        pu = PuRecord{};
        pu.intraModeY = kModeDc;
        decodePredictionUnit(cu, pu, parts.box[k][2], parts.box[k][3]);
        // The transform flag below depends on the first prediction unit's merge flag alone.
        if (k == 0) cu.merge = pu.flags & kPuMerge;
      }
    }
  }

  if (skip) {
    skipResidual(log2Size);
  } else if (!pcm) {
    bool rootCbf = true;
    // A merged 2Nx2N CU without residual would have been coded as skipped, so its flag is not sent
    // and is taken as 1.
    if (cu.predMode != kPredIntra && !(cu.partMode == kPart2Nx2N && cu.merge)) rootCbf = sbac_.decodeBin(kCtxRqtRootCbf);
    if (rootCbf) {
      cu.intraSplit = cu.predMode == kPredIntra && cu.partMode == kPartNxN;
      decodeTransformTree(cu, x0, y0, log2Size, 0, 0, ChromaCbf{});
    } else {
      skipResidual(log2Size);
    }
  }

  // Has to wait for the transform tree, since the QP delta is coded with the residual.
  const int32_t qpY = cuQpY();
  record.partMode = cu.partMode;
  record.predMode = cu.predMode;
  record.flags = cu.bypass ? kCuTransquantBypass : 0;
  record.chromaQpOffset = chromaQpOffset_;
  record.qpY = static_cast<int8_t>(qpY);
  qpAverage_.add(qpY, log2Size);
  // The next quantisation group falls back on this value where it has no left or upper neighbour
  // inside the CTU.
  sbac_.qpPrev = qpY;

  // The CU's bottom row and right column for the units after it.
  const uint8_t depthSkip = static_cast<uint8_t>(depth << 1 | (skip ? 1 : 0));
  for (int i = x0 >> 2; i < (x0 + size) >> 2 && i < 16; ++i) {
    topDepthSkip_[i] = depthSkip;
    topQp_[i] = static_cast<int8_t>(qpY);
    // Ordinary intra CUs are left out, because decodeIntraModes() has already stored their modes.
    if (cu.predMode != kPredIntra || pcm) topIntra_[i] = kModeDc;
  }
  for (int i = y0 >> 2; i < (y0 + size) >> 2 && i < 16; ++i) {
    leftDepthSkip_[i] = depthSkip;
    leftQp_[i] = static_cast<int8_t>(qpY);
    if (cu.predMode != kPredIntra || pcm) leftIntra_[i] = kModeDc;
  }
}

// Reads the partition shape; which bins exist depends on the prediction type, the CU size and
// whether asymmetric shapes are allowed.
int EntropyDecoder::decodePartMode(bool intra, int log2Size) {
  const SliceCodingParams& p = sbac_.params();
  if (intra) {
    // Intra CUs can split into four only at the minimum CU size, so larger ones have no bin.
    if (log2Size != p.log2_min_cb) return kPart2Nx2N;
    return sbac_.decodeBin(kCtxPartMode) ? kPart2Nx2N : kPartNxN;
  }
  if (sbac_.decodeBin(kCtxPartMode)) return kPart2Nx2N;
  if (log2Size > p.log2_min_cb) {
    const bool horizontal = sbac_.decodeBin(kCtxPartMode + 1);
    // The kCtxAmpBin bin is read only where asymmetric shapes are enabled for this size, and 1
    // means a symmetric one. Bins 0, 1, 0, 1 therefore give 2NxnD.
    if (!sbac_.ampAtLog2Size[log2Size] || sbac_.decodeBin(kCtxAmpBin)) return horizontal ? kPart2NxN : kPartNx2N;
    const bool second = sbac_.decodeBypass();
    if (horizontal) return second ? kPart2NxnD : kPart2NxnU;
    return second ? kPartnRx2N : kPartnLx2N;
  }
  if (sbac_.decodeBin(kCtxPartMode + 1)) return kPart2NxN;
  // An 8x8 CU cannot be cut into four inter blocks, so the third bin is left out.
  if (log2Size == 3) return kPartNx2N;
  return sbac_.decodeBin(kCtxPartMode + 2) ? kPartNx2N : kPartNxN;
}

// Truncated unary, with a context for the first bin and bypass for the rest. With a single
// candidate cMax is 0 and nothing is read.
int EntropyDecoder::decodeMergeIdx() {
  const int cMax = sbac_.params().max_num_merge_cand - 1;
  int index = 0;
  while (index < cMax && (index == 0 ? sbac_.decodeBin(kCtxMergeIdx) : sbac_.decodeBypass())) ++index;
  return index;
}

// Exp-Golomb code of order k: each leading 1 adds 2^k and raises k, then k plain bits follow. With
// k = 1, bits 1 0 01 give 2 + 1 = 3.
uint32_t EntropyDecoder::decodeExpGolomb(int k) {
  uint64_t value = 0;
  while (sbac_.decodeBypass()) {
    value += uint64_t{1} << k;
    // Keeps a corrupt run of ones from asking for more than 31 suffix bits.
    if (++k > 31) throw CorruptedBitstreamExpt();
  }
  value += sbac_.decodeBypassBins(k);
  return static_cast<uint32_t>(std::min<uint64_t>(value, UINT32_MAX));
}

void EntropyDecoder::decodeMvd(int16_t (&mvd)[2]) {
  // Braced initialisers are evaluated left to right, so x is read before y. The bins of both
  // components are interleaved, hence the separate loops.
  const uint32_t greater0[2] = {sbac_.decodeBin(kCtxMvdGreater), sbac_.decodeBin(kCtxMvdGreater)};
  uint32_t greater1[2] = {};
  for (int c = 0; c < 2; ++c) {
    if (greater0[c]) greater1[c] = sbac_.decodeBin(kCtxMvdGreater + 1);
  }
  for (int c = 0; c < 2; ++c) {
    if (!greater0[c]) {
      mvd[c] = 0;
      continue;
    }
    int64_t value = 1;
    // The code holds the magnitude minus 2: a decoded 3 means 5.
    if (greater1[c]) value = 2 + int64_t{decodeExpGolomb(1)};
    if (sbac_.decodeBypass()) value = -value;
    mvd[c] = static_cast<int16_t>(std::clamp<int64_t>(value, -32768, 32767));
  }
}

// Fills in the motion data of one prediction block. Fields that are not coded keep the zeros the
// caller put in the record.
void EntropyDecoder::decodePredictionUnit(const CodingUnit& cu, PuRecord& pu, int width, int height) {
  const SliceCodingParams& p = sbac_.params();
  if (sbac_.decodeBin(kCtxMergeFlag)) {
    pu.flags |= kPuMerge;
    pu.mergeIdx = static_cast<uint8_t>(decodeMergeIdx());
    return;
  }
  uint8_t idc = kPredL0;
  if (p.slice_type == TZ7_SLICE_B) {
    // Blocks of 8x4 and 4x8 (sum 12) may not be bi-predicted, so the first bin is absent for them
    // and just the list is chosen.
    if (width + height != 12 && sbac_.decodeBin(kCtxInterPredIdc + cu.depth)) {
      idc = kPredBi;
    } else {
      idc = sbac_.decodeBin(kCtxInterPredIdc + 4) ? kPredL1 : kPredL0;
    }
  }
  pu.interPredIdc = idc;
  const uint8_t active[2] = {p.num_ref_idx_l0_active, p.num_ref_idx_l1_active};
  for (int list = 0; list < 2; ++list) {
    // Leaves out the list that is not in use; bi-prediction passes for both.
    if (idc == (list == 0 ? kPredL1 : kPredL0)) continue;
    // With one active picture the index is not coded and stays 0.
    if (active[list] > 1) {
      // Truncated rice: two context bins, the rest in bypass.
      const int cMax = active[list] - 1;
      int index = 0;
      while (index < cMax && (index < 2 ? sbac_.decodeBin(kCtxRefIdx + index) : sbac_.decodeBypass())) ++index;
      pu.refIdx[list] = static_cast<uint8_t>(index);
    }
    // The second list's difference is taken as zero without reading it, but its predictor flag
    // below is still coded.
    if (list == 1 && (p.slice_tools & kSliceToolMvdL1Zero) && idc == kPredBi) {
      pu.mvd[1][0] = 0;
      pu.mvd[1][1] = 0;
    } else {
      decodeMvd(pu.mvd[list]);
    }
    pu.mvpFlag[list] = static_cast<uint8_t>(sbac_.decodeBin(kCtxMvpFlag));
  }
}

// Derives the luma modes from the neighbours' modes and the coded choice, then the chroma modes,
// and creates one prediction record per part.
void EntropyDecoder::decodeIntraModes(CodingUnit& cu) {
  const SliceCodingParams& p = sbac_.params();
  const int parts = cu.partMode == kPartNxN ? 4 : 1;
  const int pbSize = cu.partMode == kPartNxN ? (1 << cu.log2Size) / 2 : 1 << cu.log2Size;
  bool prevFlag[4];
  // The flags of all parts come before the first mode, so they cannot be read in the main loop.
  for (int j = 0; j < parts; ++j) prevFlag[j] = sbac_.decodeBin(kCtxPrevIntraLuma);
  const int firstPu = syntax_->puCount;
  for (int j = 0; j < parts; ++j) {
    const int x = cu.x0 + (j & 1) * pbSize;
    const int y = cu.y0 + (j >> 1) * pbSize;
    // The candidates of H.265 8.4.2: left and above (DC above the CTU).
    const int a = leftIntra_[y >> 2];
    const int b = y > 0 ? topIntra_[x >> 2] : kModeDc;
    int list[3];
    if (a == b) {
      if (a < 2) {
        list[0] = 0;
        list[1] = 1;
        list[2] = 26;
      } else {
        // Equal angular neighbours give that mode and the two next to it, wrapping within 2 to 34:
        // mode 10 adds 9 and 11, mode 2 adds 33 and 3.
        list[0] = a;
        list[1] = 2 + ((a + 29) % 32);
        list[2] = 2 + ((a - 2 + 1) % 32);
      }
    } else {
      list[0] = a;
      list[1] = b;
      // The third is the first of planar, DC and vertical (26) not yet listed: 0 and 10 add 1,
      // while 0 and 1 add 26.
      list[2] = (a != 0 && b != 0) ? 0 : (a != 1 && b != 1) ? 1 : 26;
    }
    int mode;
    if (prevFlag[j]) {
      int index = 0;
      while (index < 2 && sbac_.decodeBypass()) ++index;
      mode = list[index];
    } else {
      mode = static_cast<int>(sbac_.decodeBypassBins(5));
      // The five bits number the 32 modes outside the list, and stepping over the candidates works
      // only in ascending order. With 0, 1, 26 a value of 24 becomes 25, 26 and finally 27.
      std::sort(list, list + 3);
      for (const int candidate : list) {
        if (mode >= candidate) ++mode;
      }
    }
    cu.lumaModes[j] = static_cast<uint8_t>(mode);
    // Stored at once, as the next part of the same CU uses this one as its neighbour.
    for (int i = x >> 2; i < (x + pbSize) >> 2 && i < 16; ++i) topIntra_[i] = static_cast<uint8_t>(mode);
    for (int i = y >> 2; i < (y + pbSize) >> 2 && i < 16; ++i) leftIntra_[i] = static_cast<uint8_t>(mode);
    PuRecord& pu = syntax_->pu[syntax_->puCount++];
    pu = PuRecord{};
    pu.intraModeY = static_cast<uint8_t>(mode);
  }

  const int chromaArrayType = p.chromaArrayType();
  if (chromaArrayType == 0) return;
  // Only 4:4:4 has a chroma mode for each part; the other formats take one for the CU, based on
  // the first part's luma mode.
  const int chromaParts = chromaArrayType == 3 ? parts : 1;
  static constexpr uint8_t kCodedModes[4] = {0, 26, 10, 1};
  for (int j = 0; j < chromaParts; ++j) {
    uint8_t syntaxValue = 4;
    if (sbac_.decodeBin(kCtxIntraChroma)) syntaxValue = static_cast<uint8_t>(sbac_.decodeBypassBins(2));
    const uint8_t luma = cu.lumaModes[j];
    uint8_t coded = kChromaModeSameAsLuma;
    uint8_t mode = luma;
    if (syntaxValue < 4) {
      // A listed mode equal to the luma mode would duplicate the same-as-luma choice, so it stands
      // for 34 instead: luma 26 with value 1 gives 34.
      coded = kCodedModes[syntaxValue] == luma ? 34 : kCodedModes[syntaxValue];
      mode = coded;
    }
    // Comes after the substitution, since the table takes the final mode. The record keeps the
    // unmapped mode, and the CU the mapped one.
    if (chromaArrayType == 2) mode = kChroma422Mode[mode];
    cu.chromaSyntax[j] = syntaxValue;
    cu.chromaModes[j] = mode;
    if (chromaArrayType == 3) {
      syntax_->pu[firstPu + j].intraModeC = coded;
    } else {
      for (int k = 0; k < parts; ++k) syntax_->pu[firstPu + k].intraModeC = coded;
    }
  }
}

// Copies raw samples into the coefficient buffers at the current positions, as one square for the
// CU: all luma, then Cb, then Cr.
void EntropyDecoder::decodePcm(const CodingUnit& cu) {
  const SliceCodingParams& p = sbac_.params();
  // pcm_flag ended the arithmetic code: the samples start at the next byte.
  sbac_.finishTerminated();
  EntropyBsReader& reader = sbac_.reader();
  const int count = 1 << (2 * cu.log2Size);
  for (int k = 0; k < count; ++k) {
    coefficients_.luma[lumaPos_ + k] = static_cast<int16_t>(reader.readBits(p.pcm_bit_depth_luma));
  }
  const int chromaCount = count >> chromaShift_;
  if (p.chromaArrayType() != 0) {
    for (int16_t* plane : {coefficients_.cb, coefficients_.cr}) {
      for (int k = 0; k < chromaCount; ++k) {
        plane[chromaPos_ + k] = static_cast<int16_t>(reader.readBits(p.pcm_bit_depth_chroma));
      }
    }
  }
  // The arithmetic code resumes on a byte boundary, so the reader has to be aligned before the
  // engine starts again.
  reader.byteAlign();
  sbac_.startEngine();
  newTu(0);
  // Moved at the end, because the loops above index from the CU's start.
  lumaPos_ += count;
  chromaPos_ += chromaCount;
}

}  // namespace wqkhevc
