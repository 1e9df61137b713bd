/*
 * Turns the parsed records and coefficients of one CTU into samples in the picture's planes.
 * startSlice must succeed first; decode then sets up a Cursor and walks the CUs in record order.
 * Intra CUs predict and add residual one transform block at a time, while inter CUs predict all
 * their PUs and then run the same transform tree for the residual. The Cursor's indices and
 * coefficient positions only move forward, so each block has to claim its share in coding order. A
 * record that breaks a limit throws ReconFault, which decode turns into a cleared coefficient
 * store and a false result.
 */
#include "hevc/recon/lcu_decoder.h"

#include <algorithm>
#include <cstddef>
#include <new>

#include "hevc/base/exceptions.h"
#include "hevc/kernels/kernel_slots.h"

namespace wqkhevc {
namespace {

// A record the reconstruction cannot follow: a size, position or count
// outside what the CTU allows, or a tool not reconstructed here.
struct ReconFault {};

// Guards a limit on the records. The throw unwinds the whole descent up to decode, so code after
// the call may rely on the condition.
void require(bool condition) {
  if (!condition) throw ReconFault{};
}

// Coded-block flags hold one bit per transform depth: with bits 0b0100 a block at depth 2 is coded
// and one at depth 1 is not.
bool bitAt(uint8_t bits, int depth) { return ((bits >> depth) & 1) != 0; }

// Intra chroma modes of 4:2:2 pictures, whose chroma blocks are twice as
// tall as wide in luma terms.
constexpr uint8_t kChroma422Mode[35] = {0,  1,  2,  2,  2,  2,  3,  5,  7,  8,  10, 12, 13, 15, 17, 18, 19, 20,
                                        21, 22, 23, 23, 24, 24, 25, 25, 26, 27, 27, 28, 28, 29, 29, 30, 31};

}  // namespace

// Progress through one CTU, local to a single decode call. The PU and TU indices count records,
// the luma and chroma positions count coefficients, and the chroma position serves Cb and Cr
// alike.
template <typename Sample>
struct LcuDecoder<Sample>::Cursor {
  const CtuSyntax& syntax;
  // Writable view of the same records as `syntax`, needed because inter CUs store their derived
  // reference indices there.
  CtuSyntax* writable;  // null: inter CUs cannot be reconstructed
  uint32_t* motionBlock;
  const CtuCoefficients& coefficients;
  int x0;  // the CTU's top-left luma sample
  int y0;
  int width;  // the CTU clipped to the picture
  int height;
  int lumaCapacity;
  int chromaCapacity;
  int puIndex = 0;
  int tuIndex = 0;
  int lumaPos = 0;
  int chromaPos = 0;
  // The chroma position and the record of the first of four 4x4 luma blocks wait in these two
  // fields until the fourth one is reached.
  int siblingChromaPos = 0;
  const TuRecord* firstSibling = nullptr;
  int16_t* exported = nullptr;  // the CTU's residual export, when the picture has one

  // Where a residual block of (1 << log2Size) samples, placed at luma
  // (x, y) of the picture, goes in the export: luma at its CTU-relative
  // position, chroma at half of it. Null when not exporting or when the
  // block would not fit the export's arrays.
  int16_t* exportAt(int component, int x, int y, int log2Size) const {
    if (exported == nullptr) return nullptr;
    const int size = 1 << log2Size;
    int px = x - x0;
    int py = y - y0;
    int limit = 64;
    int16_t* base = exported;
    if (component != 0) {
      px >>= 1;
      py >>= 1;
      limit = 32;
      // A CTU's export holds 64x64 luma values, then 32x32 Cb from 4096 and 32x32 Cr from 5120. A
      // Cb block at luma offset (16, 8) starts at 4096 + 4 * 32 + 8 = 4232.
      base += component == 1 ? 4096 : 5120;
    }
    if (px < 0 || py < 0 || px + size > limit || py + size > limit) return nullptr;
    return base + py * limit + px;
  }

  // Hands out the next `count` coefficients and moves on. Blocks without coded residual must claim
  // theirs too, or each later block would read from the wrong place.
  int16_t* takeLuma(int count) {
    require(lumaPos + count <= lumaCapacity);
    int16_t* at = coefficients.luma + lumaPos;
    lumaPos += count;
    return at;
  }
  // Returns an offset and not a pointer, because the same offset is applied to both the Cb and the
  // Cr array.
  int takeChroma(int count) {
    require(chromaPos + count <= chromaCapacity);
    const int at = chromaPos;
    chromaPos += count;
    return at;
  }
};

// Prepares the slice's state and reports whether it can be reconstructed. The usable flag is
// dropped on entry and set at the very end, so after a false return decodeCtu fails until a later
// call succeeds.
template <typename Sample>
bool LcuDecoder<Sample>::startSlice(const tz7_Sps& sps, const tz7_Pps& pps, const SliceHeader& header,
                                    uint32_t sliceAddressRs, const ScalingMatrix* scaling,
                                    const ReconReferences* references) {
  sliceUsable_ = false;
  chromaArrayType_ = (sps.flags & TZ7_SPS_SEPARATE_COLOUR_PLANE) ? 0 : sps.chroma_format_idc;
  // 8-bit samples need both depths to be 8: 8-bit luma with 10-bit chroma belongs to the uint16_t
  // instantiation.
  const bool eightBit = sps.bit_depth_luma == 8 && (chromaArrayType_ == 0 || sps.bit_depth_chroma == 8);
  // Residual rotation, RDPCM, extended precision and cross-component
  // prediction change the residual of 4:4:4 and range-extension streams;
  // they are not reconstructed, and neither is 4:4:4 itself.
  constexpr uint16_t kUnsupportedTools = TZ7_SPS_TRANSFORM_SKIP_ROTATION | TZ7_SPS_IMPLICIT_RDPCM |
                                         TZ7_SPS_EXPLICIT_RDPCM | TZ7_SPS_EXTENDED_PRECISION;
  if (eightBit != (sizeof(Sample) == 1) || chromaArrayType_ == 3 || (sps.range_flags & kUnsupportedTools) ||
      (pps.range.flags & TZ7_PPS_CROSS_COMPONENT_PREDICTION) || sps.log2_ctb > 6 || sps.log2_ctb < 4) {
    return false;
  }
  // Failures while the map sets up its geometry end here as an unusable slice and do not travel
  // further up.
  try {
    map_.setGeometry(sps, pps);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const WqkHevcException&) {
    return false;
  }
  map_.setSliceStart(sliceAddressRs);
  width_ = sps.width;
  height_ = sps.height;
  log2Ctb_ = sps.log2_ctb;
  log2MinCb_ = sps.log2_min_cb;
  // Right shift from a block's luma area to the chroma count per component: an 8x8 block has 64
  // luma coefficients and 64 >> 2 = 16 chroma in 4:2:0, or 64 >> 1 = 32 in 4:2:2. Monochrome does
  // not use it.
  chromaShift_ = chromaArrayType_ == 1 ? 2 : 1;
  bitDepth_[0] = sps.bit_depth_luma;
  bitDepth_[1] = bitDepth_[2] = sps.bit_depth_chroma;
  // Capped at the sample depth, so that the left shift in putPcm cannot become negative.
  pcmBitDepth_[0] = std::min<int>(sps.pcm_bit_depth_luma, bitDepth_[0]);
  pcmBitDepth_[1] = pcmBitDepth_[2] = std::min<int>(sps.pcm_bit_depth_chroma, bitDepth_[1]);
  pcmNoFilter_ = sps.flags & TZ7_SPS_PCM_LOOP_FILTER_DISABLED;
  quant_.startSlice(sps, pps, header, scaling);
  intra_.startSlice(sps, pps);
  sliceType_ = header.slice_type;
  storeMotion_ = (sps.flags & TZ7_SPS_TEMPORAL_MVP) && picture_ != nullptr && picture_->motion.records != nullptr;
  if (sliceType_ != TZ7_SLICE_I) {
    if (references == nullptr || picture_ == nullptr || picture_->motionGrid == nullptr ||
        !setupReferences(pps, header, *references)) {
      return false;
    }
  }
  sliceUsable_ = true;
  return true;
}

// Validates the slice's references and passes them to motion compensation and vector prediction.
// All active entries are checked in the first loop, before motion compensation receives any of
// them.
template <typename Sample>
bool LcuDecoder<Sample>::setupReferences(const tz7_Pps& pps, const SliceHeader& header,
                                         const ReconReferences& references) {
  const bool b = header.slice_type == TZ7_SLICE_B;
  const int active[2] = {header.num_ref_idx_l0_active, b ? header.num_ref_idx_l1_active : 0};
  // A member copy, because the collocated motion field is later handed on as a pointer into it.
  references_ = references;
  // The counts shrink to the active entries, which is what derivePuMotion checks reference indices
  // against.
  references_.count[0] = active[0];
  references_.count[1] = active[1];
  MvPredictor::ReferenceTable table;
  // P slices infer collocated_from_l0_flag as 1.
  table.collocatedFromL0 = !b || (header.flags & TZ7_SLICE_COLLOCATED_FROM_L0);
  for (int list = 0; list < 2; ++list) {
    if (active[list] > ReconReferences::kMaxEntries || active[list] > references.count[list]) return false;
    table.count[list] = active[list];
    for (int i = 0; i < active[list]; ++i) {
      const ReconReference& r = references.list[list][i];
      const int chromaWidth = chromaArrayType_ == 0 ? 0 : width_ / 2;
      // Strides count samples. The upper limit is there because PlaneSet stores them in 16 bits,
      // where a larger value would be cut off.
      const bool planesFit = r.planes[0] != nullptr && r.strides[0] >= width_ && r.strides[0] <= UINT16_MAX &&
                             (chromaArrayType_ == 0 || (r.planes[1] != nullptr && r.planes[2] != nullptr &&
                                                        r.strides[1] >= chromaWidth && r.strides[1] <= UINT16_MAX));
      if (!planesFit) return false;
      table.poc[list][i] = r.poc;
      table.longTerm[list][i] = r.longTerm;
    }
  }
  // List 0 has to offer at least one entry; list 1 may be empty, as it is in P slices.
  if (active[0] == 0) return false;

  motionCompensation_.setGeometry(width_, height_, bitDepth_[0], bitDepth_[1], chromaArrayType_);
  const bool weighted = (pps.flags & (b ? TZ7_PPS_WEIGHTED_BIPRED : TZ7_PPS_WEIGHTED_PRED)) != 0;
  // The weights are passed on by address, so that address must belong to this object and not to
  // the caller's header.
  weights_ = header.pred_weight;
  motionCompensation_.startSlice(weighted ? &weights_ : nullptr);
  // addReference takes no index, so entries have to be added in list order for reference indices
  // to match.
  for (int list = 0; list < 2; ++list) {
    for (int i = 0; i < active[list]; ++i) {
      const ReconReference& r = references_.list[list][i];
      PlaneSet<Sample> planes;
      // PlaneSet holds writable pointers because reconstructInterCu also uses it for the
      // prediction target, hence the cast on a reference.
      planes.y = static_cast<Sample*>(const_cast<void*>(r.planes[0]));
      planes.cb = static_cast<Sample*>(const_cast<void*>(r.planes[1]));
      planes.cr = static_cast<Sample*>(const_cast<void*>(r.planes[2]));
      planes.lumaStride = static_cast<uint16_t>(r.strides[0]);
      planes.chromaStride = static_cast<uint16_t>(r.strides[1]);
      planes.chromaFormat = chromaArrayType_;
      motionCompensation_.addReference(list, planes);
    }
  }

  const MotionField* collocated = nullptr;
  if (header.flags & TZ7_SLICE_TEMPORAL_MVP) {
    const int list = table.collocatedFromL0 ? 0 : 1;
    // Checked against the list the collocated picture is taken from, before the index is used.
    if (header.collocated_ref_idx >= static_cast<uint32_t>(active[list])) return false;
    // A collocated picture without a motion field offers no candidates.
    const MotionField& field = references_.list[list][header.collocated_ref_idx].motion;
    // Static, so the pointer stays valid after this function returns.
    static const MotionField kNoMotion{};
    collocated = field.records != nullptr ? &field : &kNoMotion;
  }
  log2ParMrgLevel_ = pps.log2_parallel_merge_level;
  mvPredictor_.setGeometry(log2Ctb_, width_, height_);
  mvPredictor_.setReferences(collocated, b, references.currentPoc, table, log2ParMrgLevel_);
  // Ties the neighbour lookup to the same map and picture that the CTUs of this slice update.
  neighbours_.attach(&map_, picture_, width_);
  return true;
}

// Takes read-only records, so there is nowhere to write reference indices: a CTU with an inter CU
// fails here.
template <typename Sample>
bool LcuDecoder<Sample>::decodeCtu(int ctbX, int ctbY, const CtuSyntax& syntax,
                                   const CtuCoefficients& coefficients) {
  return decode(ctbX, ctbY, syntax, nullptr, coefficients, nullptr);
}

// Accepts inter CUs too: their derived reference indices are written back into `syntax`, and their
// vectors go to `motionBlock` unless it is null.
template <typename Sample>
bool LcuDecoder<Sample>::decodeCtu(int ctbX, int ctbY, CtuSyntax& syntax, const CtuCoefficients& coefficients,
                                   uint32_t* motionBlock) {
  return decode(ctbX, ctbY, syntax, &syntax, coefficients, motionBlock);
}

template <typename Sample>
bool LcuDecoder<Sample>::decode(int ctbX, int ctbY, const CtuSyntax& syntax, CtuSyntax* writable,
                                const CtuCoefficients& coefficients, uint32_t* motionBlock) {
  const int ctbSize = 1 << log2Ctb_;
  // The coefficient store is sized for a full CTB, even where the picture edge clips the CTU.
  const int area = ctbSize * ctbSize;
  Cursor cursor{syntax,
                writable,
                motionBlock,
                coefficients,
                ctbX << log2Ctb_,
                ctbY << log2Ctb_,
                std::min(ctbSize, width_ - (ctbX << log2Ctb_)),
                std::min(ctbSize, height_ - (ctbY << log2Ctb_)),
                area,
                chromaArrayType_ == 0 ? 0 : area >> chromaShift_};
  try {
    require(picture_ != nullptr && sliceUsable_ && ctbX >= 0 && ctbY >= 0 && cursor.width > 0 && cursor.height > 0);
    // Each CTU owns 4096 + 2 * 1024 = 6144 values, row by row. CTUs at or beyond exportColumns are
    // reconstructed without export.
    if (picture_->residualExport != nullptr && ctbX < picture_->exportColumns) {
      cursor.exported = picture_->residualExport + (static_cast<size_t>(ctbY) * picture_->exportColumns + ctbX) * 6144;
    }
    // The map must know the current CTU before any availability question is asked in it.
    map_.startCtu(ctbX, ctbY);
    reconstruct(cursor);
    return true;
  } catch (const ReconFault&) {
  }
  // The kernels clear what they consume; a CTU abandoned half way leaves
  // levels behind that the next CTU decoded into this storage would add.
  std::fill_n(coefficients.luma, area, int16_t{0});
  if (chromaArrayType_ != 0) {
    std::fill_n(coefficients.cb, cursor.chromaCapacity, int16_t{0});
    std::fill_n(coefficients.cr, cursor.chromaCapacity, int16_t{0});
  }
  // Relaxed order is enough for a plain count.
  if (picture_ != nullptr) picture_->failedCtus.fetch_add(1, std::memory_order_relaxed);
  return false;
}

// Walks the CU records in order. PU and TU records are not tied to a CU by index, so each CU finds
// its own through the cursor positions its predecessors left.
template <typename Sample>
void LcuDecoder<Sample>::reconstruct(Cursor& cursor) {
  // The counts are compared with the array sizes first, as later index checks are made only
  // against these counts.
  require(cursor.syntax.cuCount <= kMaxCusPerCtu && cursor.syntax.puCount <= kMaxPusPerCtu &&
          cursor.syntax.tuCount <= kMaxTusPerCtu);
  for (int i = 0; i < cursor.syntax.cuCount; ++i) {
    const CuRecord& cu = cursor.syntax.cu[i];
    // The position is relative to the CTU, with x in the upper 16 bits and y in the lower.
    const int x = static_cast<int>(cu.position >> 16);
    const int y = static_cast<int>(cu.position & 0xFFFF);
    const int size = 1 << cu.log2Size;
    // A CU must lie on a multiple of its size and inside the clipped CTU, which keeps its writes
    // within the picture. A 16x16 CU at x = 24 is refused, since 24 & 15 is 8.
    require(cu.log2Size >= log2MinCb_ && cu.log2Size <= log2Ctb_ && (x & (size - 1)) == 0 &&
            (y & (size - 1)) == 0 && x + size <= cursor.width && y + size <= cursor.height);
    // The QP has to be in place before the CU's first residual is added.
    quant_.setCuQp(cu);
    if (cu.predMode == kPredIntra) {
      reconstructIntraCu(cursor, cu, cursor.x0 + x, cursor.y0 + y);
    } else {
      reconstructInterCu(cursor, cu, cursor.x0 + x, cursor.y0 + y);
    }
  }
}

// Sets the CU's flags in the picture's 8x8 cell map. This has to precede the CU's prediction:
// constrained intra prediction and the PU neighbour lookup both read the cells, also for blocks
// within the same CU.
template <typename Sample>
void LcuDecoder<Sample>::markCells(const CuRecord& cu, int x, int y, bool pcm) {
  uint8_t flags = cu.predMode == kPredIntra ? kCellIntra : 0;
  if ((cu.flags & kCuTransquantBypass) || (pcm && pcmNoFilter_)) flags |= kCellNoFilter;
  // Cells per side: a 16x16 CU covers 2x2 of them.
  const int cells = (1 << cu.log2Size) >> 3;
  for (int j = 0; j < cells; ++j) {
    std::fill_n(picture_->cells + ((y >> 3) + j) * picture_->cellStride + (x >> 3), cells, flags);
  }
}

template <typename Sample>
void LcuDecoder<Sample>::reconstructIntraCu(Cursor& cursor, const CuRecord& cu, int cuX, int cuY) {
  // An NxN CU carries one PU record per quadrant.
  const int prediction = cu.partMode == kPartNxN ? 4 : 1;
  require(cu.partMode == kPart2Nx2N || cu.partMode == kPartNxN);
  require(cursor.puIndex + prediction <= cursor.syntax.puCount);
  // The first PU record speaks for the whole CU; reading it is covered by the count check above.
  const bool pcm = cursor.syntax.pu[cursor.puIndex].flags & kPuPcm;
  markCells(cu, cuX, cuY, pcm);
  if (storeMotion_) MvPredictor::storeIntraMotion(picture_->motion, 0, cuX, cuY, 1 << cu.log2Size);
  if (pcm) {
    putPcm(cursor, cu, cuX, cuY);
  } else {
    walkTransformTree(cursor, cu, cuX, cuY, cuX, cuY, 0, 0);
  }
  // Moves on only after the tree is done, since reconstructTu and reconstructChroma find the CU's
  // modes from its first PU.
  cursor.puIndex += prediction;
}

// The transform tree as the records' depths describe it; the descent stops
// at 4x4 whatever a record claims.
template <typename Sample>
void LcuDecoder<Sample>::walkTransformTree(Cursor& cursor, const CuRecord& cu, int cuX, int cuY, int x, int y,
                                           int depth, int blkIdx) {
  // A record deeper than the current node is only looked at and stays current until the descent
  // reaches its depth. In a 32x32 CU, depths 1, 2, 2, 2, 2, 1, 1 give one 16x16 block, four 8x8
  // blocks and two more of 16x16.
  require(cursor.tuIndex < cursor.syntax.tuCount);
  const TuRecord& tu = cursor.syntax.tu[cursor.tuIndex];
  const int log2Size = cu.log2Size - depth;
  if (tu.trafoDepth == depth) {
    ++cursor.tuIndex;
    if (log2Size > 5) {
      // A skipped inter CU, or one without residual, of 64x64: its one
      // record carries no coded block.
      require(cu.predMode != kPredIntra && !bitAt(tu.cbfLuma, depth) && !bitAt(tu.cbfCb, depth) &&
              !bitAt(tu.cbfCr, depth) && !bitAt(tu.cbfCbLower, depth) && !bitAt(tu.cbfCrLower, depth));
      // Nothing is added, but the coefficient positions still have to pass over the block: 4096
      // for luma and 1024 per chroma component in 4:2:0.
      cursor.takeLuma(1 << (2 * log2Size));
      if (chromaArrayType_ != 0) cursor.takeChroma((1 << (2 * log2Size)) >> chromaShift_);
      return;
    }
    reconstructTu(cursor, cu, tu, cuX, cuY, x, y, log2Size, blkIdx);
    return;
  }
  // A record shallower than the node contradicts the split already made, and a 4x4 block cannot be
  // split again, which also bounds the recursion.
  require(tu.trafoDepth > depth && log2Size > 2);
  const int half = 1 << (log2Size - 1);
  // Children come in z-order: bit 0 of k moves right, bit 1 moves down.
  for (int k = 0; k < 4; ++k) {
    walkTransformTree(cursor, cu, cuX, cuY, x + (k & 1) * half, y + (k >> 1) * half, depth + 1, k);
  }
}

template <typename Sample>
void LcuDecoder<Sample>::reconstructTu(Cursor& cursor, const CuRecord& cu, const TuRecord& tu, int cuX, int cuY,
                                       int x, int y, int log2Size, int blkIdx) {
  const PuRecord* pus = cursor.syntax.pu + cursor.puIndex;
  int part = 0;
  if (cu.partMode == kPartNxN) {
    const int half = 1 << (cu.log2Size - 1);
    // Finds the quadrant that holds the block: in an 8x8 CU, offset (4, 0) gives part 1 and (0, 4)
    // part 2.
    part = (y - cuY >= half ? 2 : 0) + (x - cuX >= half ? 1 : 0);
  }
  const bool intra = cu.predMode == kPredIntra;
  const int mode = intra ? pus[part].intraModeY : kNotIntraLuma;
  require(!intra || mode <= 34);
  const int lumaArea = 1 << (2 * log2Size);
  int16_t* luma = cursor.takeLuma(lumaArea);
  // A 4x4 luma block claims 16 >> 2 = 4 chroma coefficients in 4:2:0, so four siblings together
  // claim the 16 of their shared 4x4 chroma block. In 4:2:2 they claim 4 * 8 = 32, enough for two.
  const int chromaPos = chromaArrayType_ != 0 ? cursor.takeChroma(lumaArea >> chromaShift_) : 0;
  const bool bypass = cu.flags & kCuTransquantBypass;

  // Prediction comes first, as the residual is added on top of it, and the finished samples then
  // serve as references for the next block.
  if (intra) {
    intra_.predict(IntraBlock{0, x, y, log2Size, mode}, plane(0), picture_->strides[0], map_, picture_->cells,
                   picture_->cellStride);
  }
  if (bitAt(tu.cbfLuma, tu.trafoDepth)) {
    Sample* dst = plane(0) + static_cast<ptrdiff_t>(y) * picture_->strides[0] + x;
    // Bit 0 of transformSkip belongs to luma. The scaling matrix index is 0 for intra luma and 3
    // for inter luma, with Cb and Cr following each.
    quant_.addResidual(luma, dst, picture_->strides[0], log2Size, 0, mode, tu.transformSkip & 1, bypass,
                       intra ? 0 : 3, cursor.exportAt(0, x, y, log2Size), 64);
  }
  if (chromaArrayType_ == 0) return;
  if (log2Size > 2) {
    reconstructChroma(cursor, cu, tu, x, y, log2Size - 1, cursor.coefficients.cb + chromaPos,
                      cursor.coefficients.cr + chromaPos);
  } else if (blkIdx == 0) {
    cursor.siblingChromaPos = chromaPos;
    cursor.firstSibling = &tu;
  } else if (blkIdx == 3) {
    // The four 4x4 luma blocks share one chroma block (two in 4:2:2) at
    // their parent's position, coded with the last and recorded with the
    // first.
    require(cursor.firstSibling != nullptr);
    reconstructChroma(cursor, cu, *cursor.firstSibling, x - 4, y - 4, 2,
                      cursor.coefficients.cb + cursor.siblingChromaPos,
                      cursor.coefficients.cr + cursor.siblingChromaPos);
    // Dropped once used, so that the record of a finished group is not taken up again.
    cursor.firstSibling = nullptr;
  }
}

template <typename Sample>
void LcuDecoder<Sample>::reconstructChroma(Cursor& cursor, const CuRecord& cu, const TuRecord& tu, int x, int y,
                                           int log2Chroma, int16_t* cb, int16_t* cr) {
  // Chroma takes its mode from the CU's first PU, also when an NxN CU has four luma modes.
  const PuRecord& pu = cursor.syntax.pu[cursor.puIndex];
  const bool intra = cu.predMode == kPredIntra;
  int mode = pu.intraModeC == kChromaModeSameAsLuma ? pu.intraModeY : pu.intraModeC;
  require(!intra || mode <= 34);
  // The range check above keeps the index within the table's 35 entries.
  if (intra && chromaArrayType_ == 2) mode = kChroma422Mode[mode];
  const int matrixBase = intra ? 1 : 4;
  const int blocks = chromaArrayType_ == 2 ? 2 : 1;
  const int size = 1 << log2Chroma;
  const int xc = x >> 1;
  // Only 4:2:0 halves the row. In 4:2:2 a luma block at y = 16 has its chroma at row 16, covered
  // by two square blocks one above the other.
  const int yc = chromaArrayType_ == 1 ? y >> 1 : y;
  const bool bypass = cu.flags & kCuTransquantBypass;
  const int stride = picture_->strides[1];
  const uint8_t cbf[2][2] = {{tu.cbfCb, tu.cbfCbLower}, {tu.cbfCr, tu.cbfCrLower}};
  // 4:2:2: the upper block of both components before the lower ones, which
  // predict from them.
  for (int t = 0; t < blocks; ++t) {
    const int yt = yc + t * size;
    for (int c = 0; c < 2; ++c) {
      if (intra) {
        intra_.predict(IntraBlock{1 + c, xc, yt, log2Chroma, mode}, plane(1 + c), stride, map_, picture_->cells,
                       picture_->cellStride);
      }
      // Prediction was still needed: a block without coded residual keeps it as its final samples.
      if (!bitAt(cbf[c][t], tu.trafoDepth)) continue;
      // The lower block's levels follow directly after the upper one's, 16 further on for 4x4
      // chroma.
      int16_t* levels = (c == 0 ? cb : cr) + t * size * size;
      // Bit 0 is luma. In 4:2:0 Cb has bit 1 and Cr bit 2; in 4:2:2 Cb has bits 1 and 2 and Cr
      // bits 3 and 4.
      const bool skip = (tu.transformSkip >> (1 + c * blocks + t)) & 1;
      Sample* dst = plane(1 + c) + static_cast<ptrdiff_t>(yt) * stride + xc;
      // 4:2:2: the lower block takes the upper one's place in the export.
      quant_.addResidual(levels, dst, stride, log2Chroma, 1 + c, kNotIntraLuma, skip, bypass, matrixBase + c,
                         cursor.exportAt(1 + c, x, y, log2Chroma), 32);
    }
  }
}

// Copies raw samples, which arrive in the coefficient arrays, into the planes without prediction
// or transform.
template <typename Sample>
void LcuDecoder<Sample>::putPcm(Cursor& cursor, const CuRecord& cu, int x, int y) {
  require(cursor.tuIndex < cursor.syntax.tuCount);
  ++cursor.tuIndex;  // the CU's one transform record
  const int size = 1 << cu.log2Size;
  const auto put = [&](int component, int16_t* samples, int px, int py, int width, int height) {
    // Scales PCM samples up to the plane's depth: 8-bit PCM in a 10-bit picture shifts by 2, so
    // 255 becomes 1020.
    const int shift = bitDepth_[component] - pcmBitDepth_[component];
    const int stride = picture_->strides[component];
    Sample* dst = plane(component) + static_cast<ptrdiff_t>(py) * stride + px;
    for (int j = 0; j < height; ++j) {
      for (int i = 0; i < width; ++i) {
        // Going through uint16_t keeps samples with the top bit set from turning negative.
        dst[j * stride + i] = static_cast<Sample>(static_cast<uint16_t>(samples[j * width + i]) << shift);
      }
    }
    // The coefficient storage must be zero again afterwards, or the next CTU decoded into it would
    // take these samples for levels.
    std::fill_n(samples, width * height, int16_t{0});
  };
  put(0, cursor.takeLuma(size * size), x, y, size, size);
  if (chromaArrayType_ == 0) return;
  const int chromaArea = (size * size) >> chromaShift_;
  const int at = cursor.takeChroma(chromaArea);
  // For a 16x16 CU each chroma block is 8x8 in 4:2:0 and 8x16 in 4:2:2, matching the 64 or 128
  // samples claimed.
  const int height = chromaArrayType_ == 1 ? size / 2 : size;
  const int yc = chromaArrayType_ == 1 ? y / 2 : y;
  put(1, cursor.coefficients.cb + at, x / 2, yc, size / 2, height);
  put(2, cursor.coefficients.cr + at, x / 2, yc, size / 2, height);
}

// Derives, stores and predicts the PUs one after another, then adds the residual of the whole CU.
// Motion is stored inside the loop because the second PU may take the first one's as a candidate.
template <typename Sample>
void LcuDecoder<Sample>::reconstructInterCu(Cursor& cursor, const CuRecord& cu, int cuX, int cuY) {
  // The partition mode is limited before partGeometry is asked for its boxes.
  require(sliceType_ != TZ7_SLICE_I && cursor.writable != nullptr && cu.partMode <= kPartnRx2N);
  const PartGeometry parts = partGeometry(cu.partMode, 1 << cu.log2Size);
  require(cursor.puIndex + parts.count <= cursor.syntax.puCount);
  // The cells must already say inter when the PUs are derived: puAt consults them for neighbours
  // within this CU too, and an old intra flag would hide the first PU's motion.
  markCells(cu, cuX, cuY, false);
  for (int k = 0; k < parts.count; ++k) {
    const int* box = parts.box[k];
    const int x = cuX + box[0], y = cuY + box[1], w = box[2], h = box[3];
    PuRecord& pu = cursor.writable->pu[cursor.puIndex + k];
    const PuMotion motion = derivePuMotion(cursor, cu, pu, k, x, y, w, h, cuX, cuY);
    for (int list = 0; list < 2; ++list) {
      // An unused list is recorded as 0xFF. Merge PUs get the index they inherited, so the records
      // end up complete for both kinds of PU.
      pu.refIdx[list] = motion.refIdx[list] < 0 ? 0xFF : static_cast<uint8_t>(motion.refIdx[list]);
    }
    // Two vectors per PU, list 0 then list 1: PU 3 of the CTU uses entries 6 and 7.
    if (cursor.motionBlock) {
      cursor.motionBlock[2 * (cursor.puIndex + k)] = motion.mv[0];
      cursor.motionBlock[2 * (cursor.puIndex + k) + 1] = motion.mv[1];
    }
    storePuMotion(cursor, motion, x, y, w, h);

    const int sx = chromaArrayType_ == 0 ? 0 : 1, sy = chromaArrayType_ == 1 ? 1 : 0;
    PlaneSet<Sample> target;
    // The target starts at the PU's own top-left sample, while references are addressed by the
    // picture position packed below.
    target.y = plane(0) + static_cast<ptrdiff_t>(y) * picture_->strides[0] + x;
    target.lumaStride = static_cast<uint16_t>(picture_->strides[0]);
    if (chromaArrayType_ != 0) {
      const ptrdiff_t at = static_cast<ptrdiff_t>(y >> sy) * picture_->strides[1] + (x >> sx);
      target.cb = plane(1) + at;
      target.cr = plane(2) + at;
      target.chromaStride = static_cast<uint16_t>(picture_->strides[1]);
    }
    target.chromaFormat = chromaArrayType_;
    motionCompensation_.predictPu(motion, packPositionAndSize(x, y, w, h), target);
  }
  // Waits for all PUs, since a transform block may cross the border between two of them.
  walkTransformTree(cursor, cu, cuX, cuY, cuX, cuY, 0, 0);
  cursor.puIndex += parts.count;
}

// Yields the PU's final vectors and reference indices, by merging or by prediction plus a coded
// difference. In both branches setBlock has to come before preparePu, so that the neighbour source
// describes the block whose candidates are derived.
template <typename Sample>
PuMotion LcuDecoder<Sample>::derivePuMotion(const Cursor& cursor, const CuRecord& cu, const PuRecord& pu,
                                            int partIdx, int x, int y, int w, int h, int cuX, int cuY) {
  const int cuSize = 1 << cu.log2Size;
  const bool b = sliceType_ == TZ7_SLICE_B;
  const auto sliceType = static_cast<MvPredictor::SliceType>(sliceType_);
  const uint32_t origin = packPosition(cursor.x0, cursor.y0);
  PuMotion motion;
  if (pu.flags & kPuMerge) {
    // Under a parallel merge level above 4x4 the PUs of an 8x8 CU share the
    // CU's merge list.
    const bool shared = log2ParMrgLevel_ > 2 && cu.log2Size == 3;
    // Only the candidate search uses the shared 8x8 block; the bi-prediction test below still
    // looks at the PU's own w and h.
    const int bx = shared ? cuX : x, by = shared ? cuY : y;
    const int bw = shared ? cuSize : w, bh = shared ? cuSize : h;
    const int part = shared ? 0 : partIdx;
    neighbours_.setBlock(cursor.x0, cursor.y0, cuX, cuY, cuSize, bx, by, bw, bh, part);
    mvPredictor_.preparePu(part, packPosition(bx - cursor.x0, by - cursor.y0), packSize(bw, bh), cuSize, neighbours_,
                           origin, sliceType, 0, 0);
    mvPredictor_.buildMergeList(pu.mergeIdx);
    for (int list = 0; list < (b ? 2 : 1); ++list) {
      const MvPredictor::Candidate& c = mvPredictor_.candidate(true, pu.mergeIdx, list);
      motion.mv[list] = c.mv;
      motion.refIdx[list] = c.refIdx;
    }
    // 8x4 and 4x8 blocks are never bi-predicted: list 1 goes.
    if (motion.refIdx[0] >= 0 && motion.refIdx[1] >= 0 && w + h == 12) {
      motion.refIdx[1] = -1;
      motion.mv[1] = 0;
    }
    return motion;
  }
  // P slices use list 0 whatever interPredIdc says; B slices use both lists unless it names a
  // single one.
  const bool uses[2] = {!b || pu.interPredIdc != kPredL1, b && pu.interPredIdc != kPredL0};
  const int refIdx[2] = {uses[0] ? pu.refIdx[0] : -1, uses[1] ? pu.refIdx[1] : -1};
  // The index comes from the records, so it is checked against the active entries before it
  // selects a reference.
  for (int list = 0; list < 2; ++list) require(!uses[list] || refIdx[list] < references_.count[list]);
  neighbours_.setBlock(cursor.x0, cursor.y0, cuX, cuY, cuSize, x, y, w, h, partIdx);
  // An unused list has index -1, which is passed as 0; the loop below skips that list, so no
  // candidate is taken from it.
  mvPredictor_.preparePu(partIdx, packPosition(x - cursor.x0, y - cursor.y0), packSize(w, h), cuSize, neighbours_,
                         origin, sliceType, std::max(refIdx[0], 0), std::max(refIdx[1], 0));
  for (int list = 0; list < 2; ++list) {
    if (!uses[list]) continue;
    mvPredictor_.buildAmvpList(refIdx[list], list);
    const MvPredictor::Candidate& c = mvPredictor_.candidate(false, pu.mvpFlag[list], list);
    // The vector is the chosen candidate plus the coded difference: (5, -2) and (3, 1) give (8,
    // -1).
    motion.mv[list] = addMv(c.mv, packMv(pu.mvd[list][0], pu.mvd[list][1]));
    motion.refIdx[list] = refIdx[list];
  }
  return motion;
}

// The PU's motion where later PUs of this picture, and later pictures, look
// for their candidates.
template <typename Sample>
void LcuDecoder<Sample>::storePuMotion(const Cursor& cursor, const PuMotion& motion, int x, int y, int w, int h) {
  const NeighbourPu entry{false, {motion.mv[0], motion.mv[1]}, {motion.refIdx[0], motion.refIdx[1]}};
  // Has to equal the grid stride PictureNeighbours::attach derives from the same width, or puAt
  // would read other blocks' entries.
  const int stride = (width_ + 3) / 4;
  // Fills one entry per 4x4 block: a 16x12 PU at (8, 4) covers columns 2 to 5 of rows 1 to 3.
  for (int j = y >> 2; j < (y + h) >> 2; ++j) {
    std::fill_n(picture_->motionGrid + static_cast<ptrdiff_t>(j) * stride + (x >> 2), w >> 2, entry);
  }
  // The grid serves this picture's own PUs; this second store is the field later pictures read as
  // collocated.
  if (storeMotion_) {
    mvPredictor_.storePuMotion(picture_->motion, packPosition(cursor.x0, cursor.y0),
                               packPosition(x - cursor.x0, y - cursor.y0), packSize(w, h), motion);
  }
}

// The member bodies are in this file, so these are the two sample types callers can link against;
// startSlice turns away streams whose bit depth does not suit the one chosen.
template class LcuDecoder<uint8_t>;
template class LcuDecoder<uint16_t>;

}  // namespace wqkhevc
