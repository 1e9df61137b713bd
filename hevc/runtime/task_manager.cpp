/*
 * Queues tasks and runs them on whichever thread calls runTasks. Submitting pushes a task and
 * tells the communicator the queue size. The running thread pops a task, passes it to runOne, and
 * follows the tasks that completions hand back before it pops again. init must come before submit,
 * because it makes the queue that submit pushes to.
 */
#include "hevc/runtime/task_manager.h"

#include "hevc/base/result_codes.h"
#include "hevc/memory/object_memory.h"

namespace wqkhevc {

void WklMt::releaseQueue() {
  // This makes a repeated call harmless, such as an explicit release followed by the destructor's.
  if (queue_ == nullptr) return;
  deleteObject(*allocator_, queue_);
  queue_ = nullptr;
}

void WklMt::submit(WklWorker* task) { queue_->push(task); }

}  // namespace wqkhevc

namespace tz7 {

using wqkhevc::WklWorker;

void Tz7MT::init(BaseCommunicator* communicator, wqkhevc::BaseMemoryAllocator* allocator, uint32_t mtFlags,
                 int32_t group) {
  communicator_ = communicator;
  allocator_ = allocator;
  mtFlags_ = mtFlags;
  group_ = group;
  queue_ = wqkhevc::newObject<wqkhevc::TaskQueue>(*allocator, wqkhevc::WklLock());
}

void Tz7MT::submit(WklWorker* task) {
  queue_->push(task);
  // The size is read after push has let go of the lock, so another thread may have taken the task
  // already and the count can be 0.
  communicator_->tasksQueued(group_, queue_->size());
}

hevc_error_t Tz7MT::runTasks() {
  if (queue_ == nullptr) return HEVC_OK;
  while (WklWorker* task = queue_->pop()) {
    // A completion may hand back the next task: it runs here at once,
    // without passing through the queue.
    do {
      WklWorker* next = nullptr;
      if (const hevc_error_t code = runOne(*task, next); code != HEVC_OK) return code;
      task = next;
    } while (task != nullptr);
  }
  return HEVC_OK;
}

hevc_error_t Tz7MT::reported(hevc_error_t code) {
  // Positive codes pass through without a notification.
  if (code < 0) communicator_->notify(code, "Unhandled exception in thread.");
  return code;
}

hevc_error_t Tz7MT::runOne(WklWorker& task, WklWorker*& next) {
  switch (task.kind()) {
    case wqkhevc::kWorkerTask: {
      hevc_error_t code = HEVC_OK;
      try {
        task.run();
      } catch (...) {
        code = wqkhevc::currentExceptionCode(HEVC_ERR_GENERAL);
      }
      // Stored before the completion runs, so the callback can read it from the task.
      task.setResult(code);
      if (code != HEVC_OK) return reported(code);
      if (task.callback() == nullptr || task.completionSuppressed()) return HEVC_OK;
      try {
        // The task is not touched after this call, so the completion may queue it again.
        next = task.callback()->onWorkerDone(&task);
      } catch (...) {
        // The task's own result stays HEVC_OK; the failure of its completion goes to the caller of
        // runTasks.
        return reported(wqkhevc::currentExceptionCode(HEVC_ERR_GENERAL));
      }
      return HEVC_OK;
    }
    case wqkhevc::kPlainTask:
      task.run();
      task.setResult(HEVC_OK);
      if (task.callback() != nullptr) next = task.callback()->onWorkerDone(&task);
      return HEVC_OK;
    default:
      return HEVC_ERR_GENERAL;
  }
}

}  // namespace tz7
