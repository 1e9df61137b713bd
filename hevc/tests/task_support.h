// Small tasks for the runtime's tests.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "hevc/memory/base_communicator.h"
#include "hevc/runtime/task.h"

namespace hevc_test {

// A task whose run and completion are functions; it completes itself.
class FunctionTask final : public wqkhevc::WklWorker, public wqkhevc::WklWorkerCallback {
 public:
  using Run = std::function<void()>;
  using Done = std::function<wqkhevc::WklWorker*()>;

  explicit FunctionTask(Run run, Done done = nullptr, uint8_t kind = wqkhevc::kWorkerTask, bool suppress = false)
      : WklWorker(kind, 99, "test", suppress, this), run_(std::move(run)), done_(std::move(done)) {}

  int32_t run() override {
    if (run_) run_();
    return 1;  // ignored: only throwing fails a task
  }
  wqkhevc::WklWorker* onWorkerDone(wqkhevc::WklWorker*) override {
    ++completions;
    return done_ ? done_() : nullptr;
  }

  std::atomic<int> completions{0};

 private:
  Run run_;
  Done done_;
};

// Records what the task manager tells its user.
class RecordingCommunicator final : public tz7::BaseCommunicator {
 public:
  void tasksQueued(int32_t, int32_t count) override { lastQueued = count; }
  void notify(hevc_error_t code, const char* text) override {
    std::lock_guard guard(mutex);
    notices.emplace_back(code, text);
  }

  std::atomic<int32_t> lastQueued{0};
  std::mutex mutex;
  std::vector<std::pair<hevc_error_t, std::string>> notices;
};

}  // namespace hevc_test
