// One slot of the decoder's ring of pictures in flight. Its state word, read
// and written under the decoder lock, says where the picture is; its idle
// event is set while the slot is free, so that waiters can sleep on it.
#pragma once

#include <cstdint>

#include "hevc/memory/allocators.h"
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
  PictureDecContext(HevcDecoder& decoder, BaseMemoryAllocator& memory);

  // The ring's own moves: a picture starting in a free slot (idle to
  // decoding) and a decoded picture leaving it (decoded to idle).
  WklWorker* onWorkerDone(WklWorker* worker) override;

  // Under the decoder lock.
  int32_t state() const { return state_; }
  void setState(int32_t state) { state_ = state; }
  bool isIdle() const { return state_ == kPictureIdle; }
  // The picture's last slice has come: nothing more will be added to it.
  bool pictureEnded() const { return pictureEnded_; }
  void endPicture() { pictureEnded_ = true; }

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

 private:
  HevcDecoder& decoder_;
  WklEvent idle_;
  SeiContainer prefixSei_;
  SeiContainer suffixSei_;
  bool skipping_ = false;
  int32_t state_ = kPictureIdle;
  bool pictureEnded_ = false;
};

}  // namespace wqkhevc
