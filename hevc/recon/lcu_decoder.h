// Reconstruction of one coding tree unit from the records the CTU syntax
// decoder wrote: for every CU in z-scan order its quantiser, then, transform
// unit by transform unit, intra prediction and residual, or PCM samples; or
// the motion of each prediction unit, its motion-compensated prediction
// from the slice's reference pictures and the residual on top, written into
// the picture's planes. One decoder serves one reconstruction row (or tile)
// at a time; several may work on one picture at once, each on its own CTUs.
//
// Use, with Sample = uint8_t for 8-bit planes and uint16_t above:
//   startPicture(&picture) when the picture changes,
//   startSlice(...) at every slice segment (and for every reconstruction
//   row that takes up the segment), then decodeCtu(...) per CTU.
// P and B slices need their references at startSlice, the picture its
// motion grid (and its motion field when the SPS enables temporal
// candidates), and decodeCtu the CTU's writable records.
#pragma once

#include <cstdint>

#include "hevc/entropy/ctu_records.h"
#include "hevc/inter/motion_compensation.h"
#include "hevc/inter/mv_predictor.h"
#include "hevc/recon/inter_neighbours.h"
#include "hevc/recon/intra_predictor.h"
#include "hevc/recon/neighbour_map.h"
#include "hevc/recon/quant_state.h"
#include "hevc/recon/recon_picture.h"
#include "hevc/recon/recon_references.h"
#include "hevc/recon/scaling_matrix.h"

namespace wqkhevc {

template <typename Sample>
class LcuDecoder {
 public:
  void startPicture(ReconPicture* picture) { picture_ = picture; }

  // `header` is the slice's independent segment header (dependent segments
  // keep it); `sliceAddressRs` its first CTB. `scaling` is the picture's
  // matrix when the SPS enables scaling lists. False when the stream uses
  // a tool this decoder does not reconstruct (or the parameters do not fit
  // the picture's sample size); every CTU of such a slice then fails.
  // `references` is required for P and B slices (false without it, or when
  // it lacks an active entry); it is copied.
  bool startSlice(const tz7_Sps& sps, const tz7_Pps& pps, const SliceHeader& header, uint32_t sliceAddressRs,
                  const ScalingMatrix* scaling, const ReconReferences* references = nullptr);

  // Reconstructs the CTU at (ctbX, ctbY), in CTBs. On failure the CTU is
  // left partly written, its coefficient storage is cleared and the
  // picture's failure count goes up; false is returned.
  // This form reconstructs intra CUs only: an inter CU fails its CTU.
  bool decodeCtu(int ctbX, int ctbY, const CtuSyntax& syntax, const CtuCoefficients& coefficients);
  // Inter CUs too. Each inter PU's reference indices are written back into
  // its record (0xFF for a list it does not use; merge PUs get their
  // candidate's) and, when `motionBlock` is given, its two motion vector
  // words into entries 2k and 2k + 1 for the CTU's k-th PU: what the
  // deblocking strengths compare.
  bool decodeCtu(int ctbX, int ctbY, CtuSyntax& syntax, const CtuCoefficients& coefficients, uint32_t* motionBlock);

 private:
  struct Cursor;
  bool decode(int ctbX, int ctbY, const CtuSyntax& syntax, CtuSyntax* writable, const CtuCoefficients& coefficients,
              uint32_t* motionBlock);
  bool setupReferences(const tz7_Pps& pps, const SliceHeader& header, const ReconReferences& references);
  void reconstruct(Cursor& cursor);
  void reconstructInterCu(Cursor& cursor, const CuRecord& cu, int cuX, int cuY);
  PuMotion derivePuMotion(const Cursor& cursor, const CuRecord& cu, const PuRecord& pu, int partIdx, int x, int y,
                          int w, int h, int cuX, int cuY);
  void storePuMotion(const Cursor& cursor, const PuMotion& motion, int x, int y, int w, int h);
  void reconstructIntraCu(Cursor& cursor, const CuRecord& cu, int cuX, int cuY);
  void walkTransformTree(Cursor& cursor, const CuRecord& cu, int cuX, int cuY, int x, int y, int depth,
                         int blkIdx);
  void reconstructTu(Cursor& cursor, const CuRecord& cu, const TuRecord& tu, int cuX, int cuY, int x, int y,
                     int log2Size, int blkIdx);
  void reconstructChroma(Cursor& cursor, const CuRecord& cu, const TuRecord& tu, int x, int y, int log2Chroma,
                         int16_t* cb, int16_t* cr);
  void putPcm(Cursor& cursor, const CuRecord& cu, int x, int y);
  void markCells(const CuRecord& cu, int x, int y, bool pcm);
  Sample* plane(int component) const { return static_cast<Sample*>(picture_->planes[component]); }

  ReconPicture* picture_ = nullptr;
  bool sliceUsable_ = false;
  int width_ = 0;
  int height_ = 0;
  int log2Ctb_ = 4;
  int log2MinCb_ = 3;
  int log2MinTb_ = 2;
  int log2MaxTb_ = 5;
  int log2MaxTransformSkip_ = 2;
  int chromaArrayType_ = 1;
  int chromaShift_ = 2;  // luma area to chroma area
  int bitDepth_[3] = {8, 8, 8};
  int pcmBitDepth_[3] = {8, 8, 8};
  bool pcmNoFilter_ = false;
  NeighbourMap map_;
  IntraPredictor intra_;
  QuantState quant_;

  // P and B slices.
  int sliceType_ = TZ7_SLICE_I;
  bool storeMotion_ = false;  // the SPS enables temporal candidates
  int log2ParMrgLevel_ = 2;
  ReconReferences references_;
  PredWeightTable weights_{};
  WqkRefData<Sample> motionCompensation_;
  MvPredictor mvPredictor_;
  PictureNeighbours neighbours_;
};

extern template class LcuDecoder<uint8_t>;
extern template class LcuDecoder<uint16_t>;

}  // namespace wqkhevc
