// The queue every decoder task passes through. Intrusive: a task is linked
// through its own field, so queueing allocates nothing and a task is in at
// most one queue at a time.
#pragma once

#include <cstdint>
#include <utility>

#include "hevc/runtime/task.h"
#include "hevc/runtime/wkl_sync.h"

namespace wqkhevc {

class MtTaskBuffer {
 public:
  virtual ~MtTaskBuffer() = default;
  virtual void push(WklWorker* task) = 0;
  virtual WklWorker* pop() = 0;
  virtual int32_t size() = 0;
};

class TaskQueue final : public MtTaskBuffer {
 public:
  explicit TaskQueue(WklLock lock) : lock_(std::move(lock)) {}
  ~TaskQueue() override { dropAll(); }

  void push(WklWorker* task) override;
  WklWorker* pop() override;
  int32_t size() override;
  // Unlinks every queued task without running it; their owners keep them.
  void dropAll();

 private:
  WklLock lock_;
  WklWorker* first_ = nullptr;
  WklWorker* last_ = nullptr;
  int32_t count_ = 0;
};

}  // namespace wqkhevc
