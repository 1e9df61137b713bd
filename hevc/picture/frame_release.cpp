/*
 * Feeds finished pictures to the output buffer one at a time, from a task that chains itself. push
 * starts the task when the stage is idle and otherwise queues the picture; onWorkerDone then takes
 * the next one from the ring or goes idle. The lock guards ring and flags, while run reads
 * current_ without it, since push writes current_ only when idle.
 */
#include "hevc/picture/frame_release.h"

#include <mutex>

namespace wqkhevc {

FrameReleaseContext::FrameReleaseContext(OutputBuffer& buffer, tz7::Tz7MT& tasks, OutputRoom& owner,
                                         BaseMemoryAllocator& memory)
    : tz7::WqkWorker(0, "FRAME_RELEASE", false, this),
      buffer_(buffer),
      tasks_(tasks),
      owner_(owner),
      ring_(CallbackAllocator<SharedPicture>(memory)) {
  event_.set();
}

void FrameReleaseContext::setCapacity(int32_t capacity) { ring_.resize(static_cast<size_t>(capacity)); }

int32_t FrameReleaseContext::push(SharedPicture picture) {
  std::unique_lock guard(lock_);
  // The counters are reduced only when indexing, so their difference is the number waiting: 9
  // written and 5 read fill a ring of 4. A ring of size 0 counts as full even when idle, so
  // setCapacity has to come first.
  if (written_ - read_ == ring_.size()) {
    overflow_ = true;
    return 1;
  }
  if (idle_) {
    idle_ = false;
    current_ = std::move(picture);
    guard.unlock();
    tasks_.submit(this);
    return 0;
  }
  ring_[written_++ % ring_.size()] = std::move(picture);
  return 0;
}

void FrameReleaseContext::flush() {
  std::lock_guard guard(lock_);
  if (idle_) {
    buffer_.drain(false);
  } else if (written_ == read_) {
    // The last picture is already with the task, so no waiting one can carry the mark;
    // onWorkerDone drains once run has returned.
    drain_ = true;
  } else {
    ring_[(written_ - 1) % ring_.size()]->flush = true;
  }
}

int32_t FrameReleaseContext::run() {
  buffer_.add(current_);
  return 0;
}

WklWorker* FrameReleaseContext::onWorkerDone(WklWorker*) {
  WklWorker* next = nullptr;
  bool overflowed;
  {
    std::lock_guard guard(lock_);
    if (drain_) {
      drain_ = false;
      buffer_.drain(false);
    }
    overflowed = overflow_;
    overflow_ = false;
    if (written_ == read_) {
      current_.reset();
      idle_ = true;
    } else {
      current_ = std::move(ring_[read_++ % ring_.size()]);
      next = this;
    }
    event_.set();
  }
  // Called after the guard's scope, so that the owner may push again from inside the call.
  if (overflowed) owner_.roomForOutput();
  return next;
}

}  // namespace wqkhevc
