#include "hevc/decoder/picture_context.h"

#include <mutex>

#include "hevc/decoder/hevc_decoder.h"

namespace wqkhevc {

PictureDecContext::PictureDecContext(HevcDecoder& decoder, BaseMemoryAllocator& memory)
    : decoder_(decoder), prefixSei_(memory), suffixSei_(memory) {
  idle_.set();
}

WklWorker* PictureDecContext::onWorkerDone(WklWorker*) {
  std::lock_guard guard(decoder_.lock());
  switch (state_) {
    case kPictureDecoded:
      state_ = kPictureIdle;
      idle_.set();
      break;
    case kPictureIdle:
      state_ = kPictureDecoding;
      pictureEnded_ = false;
      idle_.reset();
      break;
    default:
      break;
  }
  return nullptr;
}

}  // namespace wqkhevc
