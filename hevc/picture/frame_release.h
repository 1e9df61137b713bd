// The output stage: a self-chaining task that runs every decoded picture,
// in decode order, through the output buffer. Pictures pushed while it runs
// wait in a ring of fixed size; when that is full the picture stays in its
// slot and the owner is told once there is room again.
#pragma once

#include <cstdint>
#include <vector>

#include "hevc/memory/object_memory.h"
#include "hevc/picture/output_buffer.h"
#include "hevc/runtime/task.h"
#include "hevc/runtime/task_manager.h"
#include "hevc/runtime/wkl_sync.h"

namespace wqkhevc {

class OutputRoom {
 public:
  virtual ~OutputRoom() = default;
  // The stage has room again after refusing a picture. No stage lock held.
  virtual void roomForOutput() = 0;
};

// The callback part is the first base: the task part is handed a pointer
// to it while it is built.
class FrameReleaseContext final : public WklWorkerCallback, public tz7::WqkWorker {
 public:
  FrameReleaseContext(OutputBuffer& buffer, tz7::Tz7MT& tasks, OutputRoom& owner, BaseMemoryAllocator& memory);

  // Ring of `capacity` waiting pictures.
  void setCapacity(int32_t capacity);
  // 0 when taken (output follows on a task), 1 when the ring is full.
  int32_t push(SharedPicture picture);
  // The buffer's held pictures are output: now when the stage is idle,
  // else after the pictures in its ring.
  void flush();

  int32_t run() override;
  WklWorker* onWorkerDone(WklWorker* worker) override;

  // Set whenever a run has finished; waiters reset it and check idle().
  WklEvent& event() { return event_; }
  WklLock& lock() { return lock_; }
  bool idle() const { return idle_; }

 private:
  OutputBuffer& buffer_;
  tz7::Tz7MT& tasks_;
  OutputRoom& owner_;
  std::vector<SharedPicture, CallbackAllocator<SharedPicture>> ring_;
  uint32_t written_ = 0;
  uint32_t read_ = 0;
  SharedPicture current_;
  WklEvent event_;
  WklLock lock_;
  bool idle_ = true;
  bool overflow_ = false;
  bool drain_ = false;
};

}  // namespace wqkhevc
