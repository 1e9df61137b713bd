// The context-adaptive binary arithmetic decoder of slice data: the context
// sets (SbacContexts), their initialisation (Sbac), and the decoding engine
// with the bookkeeping of slices, substreams and wavefront rows
// (SbacDecoder).
//
// The engine keeps the offset scaled by 7 bits, as 16 bits of which the
// low 7 are read ahead, so that bytes are read whole: the counter runs from
// -8 to -1 and a byte is read when it reaches 0.
#pragma once

#include <cstdint>

#include "hevc/base/exceptions.h"
#include "hevc/entropy/context_tables.h"
#include "hevc/entropy/slice_coding_params.h"
#include "hevc/syntax/bitstream_reader.h"

namespace wqkhevc {

class SbacContexts {
 public:
  virtual void copyFrom(const SbacContexts& other);
  virtual ~SbacContexts() = default;

  const uint8_t* contexts() const { return contexts_; }

 protected:
  uint8_t contexts_[kContextCount] = {};
};

class Sbac : public SbacContexts {
 public:
  // The context byte an initialisation value gives at a slice QP (H.265
  // 9.3.2.2); the QP is clipped to 0..51.
  static uint8_t initContext(uint8_t value, int qp);
  // Every context for init row `row` (slice_type XOR cabac_init_flag) and
  // `qp`; the Rice statistics start at 0.
  void init(int qp, int row);

  // StatCoeff of persistent Rice adaptation, by sbType.
  int32_t statCoeff[4] = {};
};

class SbacDecoder final : public Sbac {
 public:
  // Copies the contexts and restarts the engine at the next CTU.
  void copyFrom(const SbacContexts& other) override;

  // Takes the slice's parameters and starts its first substream at
  // params.start_index with the slice QP.
  void startSlice(const SliceCodingParams& params, EntropyBsReader* reader);
  // A substream starting at `startIndex` (tile scan inside the tile). With
  // keepContexts (a dependent slice segment) the contexts, qPY_PREV and the
  // neighbour availability carry on from the segment before.
  void startSubstream(int32_t startIndex, int32_t qp, bool keepContexts);
  // A wavefront row that another decoder's row above feeds: column 0 of the
  // row of `startIndex`, contexts from `source`'s row store.
  void syncContexts(int32_t startIndex, const SbacDecoder& source);
  // The engine starts on `reader` at the next syntax element.
  void attachReader(EntropyBsReader* reader) {
    reader_ = reader;
    startPending_ = true;
  }
  EntropyBsReader& reader() { return *reader_; }

  // The engine (H.265 9.3.4.3).
  void startEngine();
  void startIfPending() {
    if (startPending_) startEngine();
  }
  uint32_t decodeBin(int ctx) {
    uint8_t& state = contexts_[ctx];
    const uint32_t lps = kCabacStates.lps[state][(range_ >> 6) - 4];
    range_ -= lps;
    const uint32_t scaledRange = range_ << 7;
    if (value_ < scaledRange) {
      const uint32_t bin = state & 1;
      state = kCabacStates.nextMps[state];
      if (range_ < 256) renormaliseOnce();
      return bin;
    }
    const uint32_t bin = (state & 1) ^ 1;
    const int shift = kCabacStates.lpsShift[lps >> 3];
    value_ = (value_ - scaledRange) << shift;
    range_ = lps << shift;
    state = kCabacStates.nextLps[state];
    bitsNeeded_ += shift;
    if (bitsNeeded_ >= 0) {
      value_ += readByte() << bitsNeeded_;
      bitsNeeded_ -= 8;
    }
    return bin;
  }
  uint32_t decodeBypass() {
    value_ <<= 1;
    if (++bitsNeeded_ >= 0) {
      bitsNeeded_ = -8;
      value_ += readByte();
    }
    const uint32_t scaledRange = range_ << 7;
    if (value_ >= scaledRange) {
      value_ -= scaledRange;
      return 1;
    }
    return 0;
  }
  // n bypass bins (0 to 32), the first one most significant.
  uint32_t decodeBypassBins(int n);
  uint32_t decodeTerminate();
  // After a terminate bin of 1: the last bit the engine took must be the
  // stop bit, with zero bits to the end of its byte; the next read starts at
  // the byte after. CorruptedBitstreamExpt otherwise.
  void finishTerminated();
  // cabac_bypass_alignment: the range of an aligned bypass run.
  void alignBypass() { range_ = 256; }

  // The CTU bookkeeping of 9.3.1 and 9.3.2.4. beginCtu: at the first
  // column of a tile row with wavefronts, the contexts of the row above
  // (after its second CTU) when that CTU is in the slice, else fresh ones;
  // qPY_PREV restarts there. endCtu: stores the contexts after the second
  // CTU of a row and moves to the next CTB of the tile.
  void beginCtu();
  void endCtu();

  const SliceCodingParams& params() const { return params_; }
  // The CTB in the tile, and how many CTBs of the slice this decoder has
  // seen in the tile so far (the neighbours' availability).
  int column() const { return column_; }
  int row() const { return row_; }
  int tileWidthInCtbs() const { return tileWidthInCtbs_; }
  int tileHeightInCtbs() const { return tileHeightInCtbs_; }
  int32_t decodedInTile() const { return decodedInTile_; }
  bool leftAvailable() const { return column_ > 0 && decodedInTile_ >= 1; }
  bool aboveAvailable() const { return row_ > 0 && decodedInTile_ >= tileWidthInCtbs_; }
  bool lastInTileRow() const { return column_ + 1 == tileWidthInCtbs_; }
  bool lastInTile() const { return lastInTileRow() && row_ + 1 == tileHeightInCtbs_; }

  // qPY_PREV and the values derived from the parameters.
  int32_t qpPrev = 0;
  int32_t qpBdOffsetY = 0;
  int32_t saoOffsetMax[2] = {};  // luma, chroma: largest sao_offset_abs
  int32_t log2MinCuQpDeltaSize = 0;
  uint8_t ampAtLog2Size[7] = {};  // AMP allowed for a CU of that log2 size

 private:
  uint32_t readByte() {
    lastByte_ = reader_->readByte();
    return lastByte_;
  }
  // After an MPS or a terminating 0 the range halves at most once.
  void renormaliseOnce() {
    range_ <<= 1;
    value_ <<= 1;
    if (++bitsNeeded_ == 0) {
      bitsNeeded_ = -8;
      value_ |= readByte();
    }
  }
  void initContexts();
  void setPosition(int32_t startIndex);

  SliceCodingParams params_{};
  EntropyBsReader* reader_ = nullptr;
  uint32_t range_ = 510;
  uint32_t value_ = 0;
  int32_t bitsNeeded_ = -8;
  uint32_t lastByte_ = 0;
  bool startPending_ = true;

  int32_t sliceQp_ = 0;
  int column_ = 0;
  int row_ = 0;
  int tileWidthInCtbs_ = 1;
  int tileHeightInCtbs_ = 1;
  int32_t decodedInTile_ = 0;
  bool firstInSubstream_ = true;

  // The row store of wavefront processing.
  uint8_t wppContexts_[kContextCount] = {};
  int32_t wppStatCoeff_[4] = {};
  bool wppHoldsRow_ = false;
};

}  // namespace wqkhevc
