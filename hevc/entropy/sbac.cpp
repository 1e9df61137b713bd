#include "hevc/entropy/sbac.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace wqkhevc {

void SbacContexts::copyFrom(const SbacContexts& other) { std::memcpy(contexts_, other.contexts_, sizeof contexts_); }

uint8_t Sbac::initContext(uint8_t value, int qp) {
  const int slope = (value >> 4) * 5 - 45;
  const int offset = ((value & 15) << 3) - 16;
  const int preState = std::clamp(((slope * std::clamp(qp, 0, 51)) >> 4) + offset, 1, 126);
  const bool mps = preState > 63;
  const int state = mps ? preState - 64 : 63 - preState;
  return static_cast<uint8_t>(state << 1 | (mps ? 1 : 0));
}

void Sbac::init(int qp, int row) {
  const uint8_t* values = contextInitValues(row);
  for (int i = 0; i < kContextCount; ++i) contexts_[i] = initContext(values[i], qp);
  std::fill(std::begin(statCoeff), std::end(statCoeff), 0);
}

void SbacDecoder::copyFrom(const SbacContexts& other) {
  SbacContexts::copyFrom(other);
  startPending_ = true;
}

void SbacDecoder::initContexts() {
  // initType 0 for I slices; P and B swap tables with cabac_init_flag.
  int row = 2;
  if (params_.slice_type == TZ7_SLICE_B || params_.slice_type == TZ7_SLICE_P) {
    row = params_.slice_type ^ ((params_.slice_tools & kSliceToolCabacInit) ? 1 : 0);
  }
  init(sliceQp_, row);
}

void SbacDecoder::startSlice(const SliceCodingParams& params, EntropyBsReader* reader) {
  params_ = params;
  const int ctb = 1 << params.log2_ctb;
  tileWidthInCtbs_ = std::max(1, (params.tile_width + ctb - 1) / ctb);
  tileHeightInCtbs_ = std::max(1, (params.tile_height + ctb - 1) / ctb);
  qpBdOffsetY = 6 * (params.bit_depth_luma - 8);
  saoOffsetMax[0] = (1 << (std::min<int>(params.bit_depth_luma, 10) - 5)) - 1;
  saoOffsetMax[1] = (1 << (std::min<int>(params.bit_depth_chroma, 10) - 5)) - 1;
  log2MinCuQpDeltaSize = params.log2_ctb - params.diff_cu_qp_delta_depth;
  for (int log2 = 0; log2 < 7; ++log2) {
    ampAtLog2Size[log2] = (params.sps_tools & kSpsToolAmp) && log2 > params.log2_min_cb ? 1 : 0;
  }
  startSubstream(params.start_index, params.slice_qp, false);
  attachReader(reader);
}

void SbacDecoder::setPosition(int32_t startIndex) {
  column_ = startIndex % tileWidthInCtbs_;
  row_ = startIndex / tileWidthInCtbs_;
}

void SbacDecoder::startSubstream(int32_t startIndex, int32_t qp, bool keepContexts) {
  setPosition(startIndex);
  // A dependent segment that starts a row still takes the row above's
  // contexts (or fresh ones) like any other row.
  firstInSubstream_ = !keepContexts;
  if (!keepContexts) {
    sliceQp_ = qp;
    initContexts();
    std::memcpy(wppContexts_, contexts_, sizeof wppContexts_);
    std::fill(std::begin(wppStatCoeff_), std::end(wppStatCoeff_), 0);
    wppHoldsRow_ = false;
    decodedInTile_ = 0;
    qpPrev = sliceQp_;
  }
  startPending_ = true;
}

void SbacDecoder::syncContexts(int32_t startIndex, const SbacDecoder& source) {
  setPosition(startIndex - startIndex % tileWidthInCtbs_);
  if (source.wppHoldsRow_) {
    std::memcpy(contexts_, source.wppContexts_, sizeof contexts_);
    std::copy(std::begin(source.wppStatCoeff_), std::end(source.wppStatCoeff_), statCoeff);
  } else {
    // A tile one CTB wide: the row above never stored its contexts.
    initContexts();
  }
  qpPrev = sliceQp_;
  decodedInTile_ = tileWidthInCtbs_;
  // The row's contexts are set: its first CTU must not take them again
  // from this decoder's own row store.
  firstInSubstream_ = true;
  startPending_ = true;
}

void SbacDecoder::startEngine() {
  range_ = 510;
  bitsNeeded_ = -8;
  value_ = readByte() << 8;
  value_ |= readByte();
  startPending_ = false;
}

uint32_t SbacDecoder::decodeBypassBins(int n) {
  uint32_t bins = 0;
  // Whole bytes while more than 8 bins remain: the offset takes the byte
  // and is compared with the range shifted to each bin's place.
  while (n > 8) {
    value_ = (value_ << 8) + (readByte() << (8 + bitsNeeded_));
    uint32_t scaledRange = range_ << 15;
    for (int i = 0; i < 8; ++i) {
      bins <<= 1;
      scaledRange >>= 1;
      if (value_ >= scaledRange) {
        bins |= 1;
        value_ -= scaledRange;
      }
    }
    n -= 8;
  }
  bitsNeeded_ += n;
  value_ <<= n;
  if (bitsNeeded_ >= 0) {
    value_ += readByte() << bitsNeeded_;
    bitsNeeded_ -= 8;
  }
  uint32_t scaledRange = range_ << (n + 7);
  for (int i = 0; i < n; ++i) {
    bins <<= 1;
    scaledRange >>= 1;
    if (value_ >= scaledRange) {
      bins |= 1;
      value_ -= scaledRange;
    }
  }
  return bins;
}

uint32_t SbacDecoder::decodeTerminate() {
  range_ -= 2;
  const uint32_t scaledRange = range_ << 7;
  if (value_ >= scaledRange) return 1;
  if (range_ < 256) renormaliseOnce();
  return 0;
}

void SbacDecoder::finishTerminated() {
  // bitsNeeded + 8 bits of the last byte were taken, the stop bit last.
  if (((lastByte_ << (8 + bitsNeeded_)) & 0xff) != 0x80) throw CorruptedBitstreamExpt();
  startPending_ = true;
}

void SbacDecoder::beginCtu() {
  const bool sync = params_.pps_tools & kPpsToolEntropyCodingSync;
  if (sync && column_ == 0 && !firstInSubstream_) {
    // The CTB above and to the right fed the store when it belongs to the
    // slice and the tile; a tile one CTB wide never has one.
    if (wppHoldsRow_) {
      std::memcpy(contexts_, wppContexts_, sizeof contexts_);
      std::copy(std::begin(wppStatCoeff_), std::end(wppStatCoeff_), statCoeff);
    } else {
      initContexts();
    }
    qpPrev = sliceQp_;
  }
  firstInSubstream_ = false;
  startIfPending();
}

void SbacDecoder::endCtu() {
  if ((params_.pps_tools & kPpsToolEntropyCodingSync) && column_ == 1) {
    std::memcpy(wppContexts_, contexts_, sizeof wppContexts_);
    std::copy(std::begin(statCoeff), std::end(statCoeff), wppStatCoeff_);
    wppHoldsRow_ = true;
  }
  ++decodedInTile_;
  if (++column_ == tileWidthInCtbs_) {
    column_ = 0;
    ++row_;
  }
}

}  // namespace wqkhevc
