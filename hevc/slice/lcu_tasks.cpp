#include "hevc/slice/lcu_tasks.h"

#include <mutex>

#include "hevc/base/result_codes.h"
#include "hevc/slice/slice_data_decoder.h"

namespace wqkhevc {

LcuEntropyDecoder::LcuEntropyDecoder(RowContext* context)
    : tz7::WqkWorker(4, "lcu_entr_dec", false, context), context_(context) {}

int32_t LcuEntropyDecoder::run() {
  endOfSlice_ = false;
  error_ = HEVC_OK;
  const CtuCursor& cursor = context_->cursor();
  PictureContext& picture = context_->owner().picture();
  {
    // A CTU that another slice decoded stays that slice's: refuse this one
    // before anything of the CTU is touched.
    std::lock_guard guard(picture.ownerLock());
    if (cursor.owner->sliceId != -1 || cursor.owner->tileId != -1) {
      endOfSlice_ = true;
      error_ = CorruptedBitstreamExpt().code();
      return error_;
    }
    cursor.owner->sliceId = sliceId_;
    cursor.owner->tileId = tileId_;
  }
  picture.claimCoefficients(cursor.ctb);
  try {
    decode();
    return HEVC_OK;
  } catch (...) {
    error_ = currentExceptionCode(-868);
  }
  // Cleared while still owned: once given up, another slice may claim it.
  picture.clearCoefficients(cursor.ctb);
  {
    std::lock_guard guard(picture.ownerLock());
    cursor.owner->sliceId = -1;  // missing: concealed later
  }
  endOfSlice_ = true;
  return error_;
}

void LcuEntropyDecoder::decode() {
  auto& context = static_cast<LcuEntropyDecContext&>(*context_);
  const CtuCursor& cursor = context_->cursor();
  SbacDecoder& sbac = decoder_.sbac();
  const SliceCodingParams& params = sbac.params();
  const bool rowEnd = sbac.lastInTileRow();
  const bool tileEnd = sbac.lastInTile();
  endOfSlice_ = decoder_.decodeCtu(*cursor.syntax, *cursor.coefficients);
  cursor.owner->averageQpY = decoder_.qpAverage().average;
  cursor.owner->area = decoder_.qpAverage().area;

  // A substream ends exactly at the next entry point; after the slice's
  // last CTU only cabac_zero_words may follow.
  const bool substreamEnds = ((params.pps_tools & kPpsToolEntropyCodingSync) && rowEnd) ||
                             ((params.pps_tools & kPpsToolTiles) && tileEnd);
  const uint8_t* at = context.reader().position();
  if (endOfSlice_) {
    for (; at < context.substreamEnd(); ++at) {
      if (*at != 0 && *at != 3) throw CorruptedBitstreamExpt();
    }
  } else if (substreamEnds && at != context.substreamEnd()) {
    throw CorruptedBitstreamExpt();
  }
}

LcuDecWorker::LcuDecWorker(RowContext* context) : tz7::WqkWorker(5, "dec_lcu", false, context), context_(context) {}

int32_t LcuDecWorker::run() {
  const CtuCursor& cursor = context_->cursor();
  try {
    reconstructor->decodeCtu(cursor);
    cursor.owner->reconstructed = 1;
    // A reconstruction that failed part-way may have left levels behind:
    // those stay marked and are zeroed when the CTB is next claimed.
    context_->owner().picture().coefficientsConsumed(cursor.ctb);
    error_ = HEVC_OK;
  } catch (...) {
    cursor.owner->reconstructed = 0;
    error_ = currentExceptionCode(-868);
  }
  return error_;
}

void LcuEntropyDecContext::bindSubstream(const uint8_t* begin, const uint8_t* end) {
  reader_.reset(begin, static_cast<size_t>(end - begin), true);
  substreamEnd_ = end;
  task_.decoder().sbac().attachReader(&reader_);
}

void LcuDecContext::createWorker(CtuReconstructorFactory& factory, int sampleType) {
  if (task_.reconstructor != nullptr && task_.sampleType == sampleType) return;
  task_.reconstructor.reset();
  task_.reconstructor = factory.create(sampleType);
  task_.sampleType = sampleType;
}

WklWorker* LcuEntropyDecContext::onWorkerDone(WklWorker*) { return owner_.entropyCtuDone(*this); }

WklWorker* LcuDecContext::onWorkerDone(WklWorker*) { return owner_.reconCtuDone(*this); }

}  // namespace wqkhevc
