// One slot of the decoder's ring of pictures in flight. Its state word, read
// and written under the decoder lock, says where the picture is; its idle
// event is set while the slot is free, so that waiters can sleep on it. Its
// completion drives a decoded picture through the stages after its slices
// (CTU export and concealment, deblocking, SAO) to the output stage.
#pragma once

#include <cstdint>

#include "hevc/memory/allocators.h"
#include "hevc/picture/reference_picture.h"
#include "hevc/runtime/task.h"
#include "hevc/runtime/wkl_sync.h"
#include "hevc/sei/sei_list.h"

namespace wqkhevc {

class HevcDecoder;

enum PictureState : int32_t {
  kPictureWaiting = 0,    // started, waiting for referenced pictures
  kPictureDecoding = 1,
  kPictureSlicesDone = 2,
  kPictureDeblocking = 3,
  kPictureSao = 4,
  kPictureDecoded = 6,    // waiting to go to the output stage
  kPictureIdle = 8,
};

class PictureDecContext final : public WklWorkerCallback {
 public:
  // The SEI messages the slot collects take their memory from `memory`.
  PictureDecContext(HevcDecoder& decoder, BaseMemoryAllocator& memory, int32_t index);

  // By the state: a picture starting in a free slot (idle to decoding), the
  // stages after the slices, and a decoded picture leaving (decoded to
  // idle).
  WklWorker* onWorkerDone(WklWorker* worker) override;

  int32_t index() const { return index_; }
  // The picture in the slot; it stays after the slot is free until the next
  // picture starts there.
  const SharedPicture& picture() const { return picture_; }
  void setPicture(SharedPicture picture) { picture_ = std::move(picture); }

  // Pictures in flight this one references (under the decoder lock); false
  // when no more can be held.
  bool addDependency(const ReferencePicture* picture);
  bool dependsOn(const ReferencePicture* picture) const;
  void clearDependencies() { dependencyCount_ = 0; }
  int32_t dependants = 0;  // scheduling weight

  // Under the decoder lock.
  int32_t state() const { return state_; }
  void setState(int32_t state) { state_ = state; }
  bool isIdle() const { return state_ == kPictureIdle; }
  // The picture's last slice has come: nothing more will be added to it.
  bool pictureEnded() const { return pictureEnded_; }
  void endPicture() { pictureEnded_ = true; }
  // Dispatched to the picture decoder and not yet decoded.
  bool dispatched = false;

  WklEvent& idleEvent() { return idle_; }

  // SEI messages of the slot's picture, moved out of `messages`: the prefix
  // ones arrive before the picture starts, the suffix ones after its slices.
  void appendPrefixSei(SeiContainer& messages) { prefixSei_.append(messages); }
  void appendSuffixSei(SeiContainer& messages) { suffixSei_.append(messages); }
  // Drops the prefix messages; `skipping`: the picture is being skipped.
  void resetPrefixSei(bool skipping) {
    prefixSei_.clear();
    skipping_ = skipping;
  }
  bool skipping() const { return skipping_; }
  const SeiContainer& prefixSei() const { return prefixSei_; }
  const SeiContainer& suffixSei() const { return suffixSei_; }
  SeiContainer& prefixSei() { return prefixSei_; }
  SeiContainer& suffixSei() { return suffixSei_; }

 private:
  HevcDecoder& decoder_;
  WklEvent idle_;
  SeiContainer prefixSei_;
  SeiContainer suffixSei_;
  bool skipping_ = false;
  int32_t state_ = kPictureIdle;
  bool pictureEnded_ = false;
  bool missingCtus_ = false;
  int32_t index_;
  SharedPicture picture_;
  // Every picture the reference buffer holds, which is all a picture's
  // slices can name while it is in flight.
  const ReferencePicture* dependencies_[kDpbCapacity] = {};
  int32_t dependencyCount_ = 0;

  // Stages after the slices.
  void afterSlices();
  void afterDeblocking();
  void decoded();
};

}  // namespace wqkhevc
