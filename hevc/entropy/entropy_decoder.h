// Decodes the syntax of one coding tree unit (H.265 7.3.8) into its
// records: SAO parameters, coding units, prediction units, transform units
// and coefficient levels.
//
// Coordinates are in luma samples: CTU-relative inside a CTU, tile-relative
// for the CTU itself. Neighbour values inside the CTU are kept per 4x4 luma
// block along its top and left edges, which in z-order always hold the
// blocks just above and just left of the next unit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hevc/entropy/ctu_records.h"
#include "hevc/entropy/residual_decoder.h"
#include "hevc/entropy/sbac.h"

namespace wqkhevc {

class EntropyDecoder {
 public:
  SbacDecoder& sbac() { return sbac_; }
  const SbacDecoder& sbac() const { return sbac_; }

  // Sets up the slice (SbacDecoder::startSlice) and the residual decoder.
  void startSlice(const SliceCodingParams& params, EntropyBsReader* reader);
  // The line below the last CTU row, one byte (CtDepth << 1 | skip) per 8
  // luma columns of the tile, shared by the decoders of one slice. It must
  // hold (tile width + 7) / 8 bytes.
  void setAboveLine(uint8_t* line, size_t size) {
    aboveLine_ = line;
    aboveLineSize_ = size;
  }

  // The CTU at the decoder's position. Returns end_of_slice_segment_flag;
  // throws the decoder's exceptions on corrupt data.
  bool decodeCtu(CtuSyntax& syntax, const CtuCoefficients& coefficients);
  // The area-weighted QpY of the CTU decoded last.
  const QpAverage& qpAverage() const { return qpAverage_; }

 private:
  // The coding unit being decoded.
  struct CodingUnit {
    int x0, y0, log2Size, depth;
    uint8_t predMode;
    uint8_t partMode;
    bool bypass;
    bool intraSplit;
    bool merge;  // merge_flag of the first prediction unit
    uint8_t lumaModes[4];     // IntraPredModeY per prediction unit
    uint8_t chromaSyntax[4];  // intra_chroma_pred_mode as read (4: same as luma)
    uint8_t chromaModes[4];   // IntraPredModeC, after the 4:2:2 mapping
    // 4x4 luma units outside 4:4:4: where the siblings' chroma goes.
    int siblingChromaPos;
    int firstSiblingTu;
  };
  // cbf_cb, cbf_cr and their 4:2:2 lower-block flags, bit k for depth k.
  struct ChromaCbf {
    uint8_t cb, cr, cbLower, crLower;
  };

  void beginCtu();
  void endCtu();
  void decodeSao(SaoParams& sao);
  void decodeQuadtree(int x0, int y0, int log2Size, int depth);
  void decodeCodingUnit(int x0, int y0, int log2Size, int depth);
  void decodePcm(const CodingUnit& cu);
  void decodeIntraModes(CodingUnit& cu);
  void decodePredictionUnit(const CodingUnit& cu, PuRecord& pu, int width, int height);
  void decodeMvd(int16_t (&mvd)[2]);
  int decodePartMode(bool intra, int log2Size);
  int decodeMergeIdx();
  // Returns whether some unit of the node has luma residual.
  bool decodeTransformTree(CodingUnit& cu, int x0, int y0, int log2Size, int depth, int blkIdx, ChromaCbf flags);
  void decodeTransformUnit(CodingUnit& cu, int tuIndex, int x0, int y0, int log2Size, int depth, int blkIdx,
                           bool cbfLuma, ChromaCbf flags);
  void decodeQpDelta();
  void decodeChromaQpOffset();
  void decodeResidualBlock(const CodingUnit& cu, TuRecord& tu, int16_t* levels, int x0, int y0, int log2Size, int cIdx,
                           int tsBit);
  void decodeCrossComponent(TuRecord& tu, int c);
  int intraModeAt(const CodingUnit& cu, int x0, int y0, int cIdx) const;
  void skipResidual(int log2Size);
  int newTu(int depth);
  int32_t cuQpY() const;
  uint32_t decodeExpGolomb(int k);

  SbacDecoder sbac_;
  ResidualDecoder residual_;
  uint8_t* aboveLine_ = nullptr;
  size_t aboveLineSize_ = 0;

  CtuSyntax* syntax_ = nullptr;
  CtuCoefficients coefficients_{};
  int lumaPos_ = 0;
  int chromaPos_ = 0;
  int chromaShift_ = 2;  // chroma entries = luma entries >> chromaShift_
  int ctuX_ = 0;
  int ctuY_ = 0;
  int ctbLog2_ = 4;

  // Along the CTU's top edge and left edge, per 4 luma samples.
  uint8_t topDepthSkip_[16] = {};
  uint8_t leftDepthSkip_[16] = {};
  int8_t topQp_[16] = {};
  int8_t leftQp_[16] = {};
  uint8_t topIntra_[16] = {};
  uint8_t leftIntra_[16] = {};

  // Quantisation groups.
  bool cuQpDeltaCoded_ = false;
  int32_t cuQpDeltaVal_ = 0;
  int32_t qpYPred_ = 0;
  bool chromaQpOffsetCoded_ = false;
  uint8_t chromaQpOffset_ = 0;  // cu_chroma_qp_offset_idx + 1, 0 for none
  QpAverage qpAverage_;
};

}  // namespace wqkhevc
