// The task manager: one queue per decoder and the loop that runs its tasks,
// following the chain of next tasks each completion hands back.
#pragma once

#include <atomic>
#include <cstdint>

#include "hevc/memory/allocators.h"
#include "hevc/memory/base_communicator.h"
#include "hevc/runtime/task_queue.h"

namespace wqkhevc {

class WklMt {
 public:
  WklMt() = default;
  WklMt(const WklMt&) = delete;
  WklMt& operator=(const WklMt&) = delete;
  virtual ~WklMt() { WklMt::releaseQueue(); }

  // Destroys the queue (its tasks are dropped, not run) and gives its memory back.
  virtual void releaseQueue();
  virtual void submit(WklWorker* task);

 protected:
  TaskQueue* queue_ = nullptr;
  BaseMemoryAllocator* allocator_ = nullptr;
};

}  // namespace wqkhevc

namespace tz7 {

class Tz7MT : public wqkhevc::WklMt {
 public:
  // Binds the communicator and allocator and makes the queue through it.
  void init(BaseCommunicator* communicator, wqkhevc::BaseMemoryAllocator* allocator, uint32_t mtFlags,
            int32_t group);

  // From any thread. The task's owner keeps it alive until its completion ran.
  void submit(wqkhevc::WklWorker* task) override;

  // Runs queued tasks on this thread until the queue is empty (0) or a task
  // or completion fails (its code; the tasks behind it stay queued). Plain
  // tasks run without a handler: what they throw leaves this call.
  hevc_error_t runTasks();

  int32_t queuedTasks() { return queue_ != nullptr ? queue_->size() : 0; }
  void dropQueued() {
    if (queue_ != nullptr) queue_->dropAll();
  }
  uint32_t mtFlags() const { return mtFlags_; }

  // Worker threads inside their loop. Without any, only threads that call
  // runTasks themselves get the queued work done.
  void workerEntered() { runningWorkers_.fetch_add(1); }
  void workerLeft() { runningWorkers_.fetch_sub(1); }
  bool workersRunning() const { return runningWorkers_.load() > 0; }

 private:
  hevc_error_t runOne(wqkhevc::WklWorker& task, wqkhevc::WklWorker*& next);
  hevc_error_t reported(hevc_error_t code);

  BaseCommunicator* communicator_ = nullptr;
  uint32_t mtFlags_ = 0;
  int32_t group_ = 0;
  std::atomic<int32_t> runningWorkers_{0};
};

}  // namespace tz7
