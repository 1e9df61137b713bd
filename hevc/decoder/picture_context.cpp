/*
 * Drives one slot of the picture ring through its stages: idle, decoding, slices done, deblocking,
 * SAO, decoded and back to idle. A single entry point, onWorkerDone, advances the state according
 * to where the slot stands, so the same call takes an idle slot, ends a stage or frees a decoded
 * one. State changes happen under the decoder lock, while the stage work between them runs without
 * it.
 */
#include "hevc/decoder/picture_context.h"

#include <algorithm>
#include <mutex>

#include "hevc/decoder/hevc_decoder.h"

namespace wqkhevc {
namespace {

// A picture with CTUs that no slice decoded.
constexpr hevc_error_t kMissingCtus = -897;

}  // namespace

PictureDecContext::PictureDecContext(HevcDecoder& decoder, BaseMemoryAllocator& memory, int32_t index)
    : decoder_(decoder), prefixSei_(memory), suffixSei_(memory), index_(index) {
  // A fresh slot counts as free, so a wait on its event returns at once.
  idle_.set();
}

bool PictureDecContext::addDependency(const ReferencePicture* picture) {
  // A picture already listed succeeds without using another entry, even when the array is full;
  // false means a new picture found no room.
  if (dependsOn(picture)) return true;
  if (dependencyCount_ == static_cast<int32_t>(std::size(dependencies_))) return false;
  dependencies_[dependencyCount_++] = picture;
  return true;
}

bool PictureDecContext::dependsOn(const ReferencePicture* picture) const {
  return std::find(dependencies_, dependencies_ + dependencyCount_, picture) != dependencies_ + dependencyCount_;
}

WklWorker* PictureDecContext::onWorkerDone(WklWorker*) {
  int32_t finished;
  {
    // HevcDecoder::beginPicture calls in with this lock already held, so it has to be re-entrant.
    std::lock_guard guard(decoder_.lock());
    finished = state_;
    switch (state_) {
      case kPictureDecoded:
        state_ = kPictureIdle;
        idle_.set();
        return nullptr;
      case kPictureIdle:
        state_ = kPictureDecoding;
        pictureEnded_ = false;
        dispatched = false;
        missingCtus_ = false;
        dependencyCount_ = 0;
        dependants = 0;
        idle_.reset();
        return nullptr;
      case kPictureDecoding:
        state_ = kPictureSlicesDone;
        break;
      case kPictureDeblocking:
      case kPictureSao:
        break;
      default:
        return nullptr;
    }
  }
  // The stage work runs outside the decoder lock: it may queue tasks whose
  // completion comes back here on another thread.
  switch (finished) {
    case kPictureDecoding:
      missingCtus_ = decoder_.decoding().finishSlices(*this);
      afterSlices();
      break;
    case kPictureDeblocking: afterDeblocking(); break;
    default: decoded(); break;
  }
  return nullptr;
}

void PictureDecContext::afterSlices() {
  if (missingCtus_) {
    picture_->info().status = kMissingCtus;
    decoded();
    return;
  }
  const uint32_t flags = decoder_.flags();
  const bool bPicture = picture_->info().type == TZ7_SLICE_B;
  if (!(flags & DEC_FLAG_DISABLE_DEBLOCKING) && !((flags & DEC_FLAG_SKIP_DEBLOCKING_B) && bPicture)) {
    {
      std::lock_guard guard(decoder_.lock());
      // Set before submitting, because the last task may finish on another thread before
      // submitDeblocking returns, and onWorkerDone picks the next step from this state.
      state_ = kPictureDeblocking;
    }
    if (decoder_.decoding().submitDeblocking(*this)) return;
  }
  afterDeblocking();
}

void PictureDecContext::afterDeblocking() {
  const uint32_t flags = decoder_.flags();
  const bool bPicture = picture_->info().type == TZ7_SLICE_B;
  if (missingCtus_ || (flags & DEC_FLAG_DISABLE_SAO) || ((flags & DEC_FLAG_SKIP_SAO_B) && bPicture)) {
    decoded();
    return;
  }
  {
    std::lock_guard guard(decoder_.lock());
    state_ = kPictureSao;
  }
  if (decoder_.decoding().submitSao(*this)) return;
  decoded();
}

void PictureDecContext::decoded() { decoder_.pictureDecoded(*this); }

}  // namespace wqkhevc
