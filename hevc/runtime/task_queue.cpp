#include "hevc/runtime/task_queue.h"

#include <mutex>

namespace wqkhevc {

void TaskQueue::push(WklWorker* task) {
  std::lock_guard guard(lock_);
  task->next_ = nullptr;
  if (last_ != nullptr) {
    last_->next_ = task;
  } else {
    first_ = task;
  }
  last_ = task;
  ++count_;
}

WklWorker* TaskQueue::pop() {
  std::lock_guard guard(lock_);
  WklWorker* task = first_;
  if (task == nullptr) return nullptr;
  first_ = task->next_;
  if (first_ == nullptr) last_ = nullptr;
  task->next_ = nullptr;
  --count_;
  return task;
}

// Read under the lock: worker threads are woken with this count while other
// threads push and pop.
int32_t TaskQueue::size() {
  std::lock_guard guard(lock_);
  return count_;
}

void TaskQueue::dropAll() {
  std::lock_guard guard(lock_);
  while (first_ != nullptr) {
    WklWorker* task = first_;
    first_ = task->next_;
    task->next_ = nullptr;
  }
  last_ = nullptr;
  count_ = 0;
}

}  // namespace wqkhevc
