// One slot of the decoder's ring of pictures in flight. Its state word, read
// and written under the decoder lock, says where the picture is; its idle
// event is set while the slot is free, so that waiters can sleep on it.
#pragma once

#include <cstdint>

#include "hevc/runtime/task.h"
#include "hevc/runtime/wkl_sync.h"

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
  explicit PictureDecContext(HevcDecoder& decoder);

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

 private:
  HevcDecoder& decoder_;
  WklEvent idle_;
  int32_t state_ = kPictureIdle;
  bool pictureEnded_ = false;
};

}  // namespace wqkhevc
