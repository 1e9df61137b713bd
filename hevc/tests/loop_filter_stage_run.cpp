/*
 * Drives one picture through the filter stage on a private task queue and returns once the picture
 * has ended. Slot receives the completions of both filters and tells them apart by its deblocked
 * flag, while the threads that run the queue watch only its finished flag.
 */
#include "hevc/tests/loop_filter_stage_run.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "hevc/filters/loop_filter_stage.h"
#include "hevc/memory/allocators.h"
#include "hevc/memory/default_callbacks.h"
#include "hevc/runtime/task_manager.h"
#include "hevc/tests/task_support.h"

namespace hevc_test {
namespace {

// Stands in for the picture slot: deblocking's completion submits SAO, and
// SAO's completion (or a stage with nothing to do) ends the picture.
class Slot final : public wqkhevc::WklWorkerCallback {
 public:
  Slot(wqkhevc::LoopFilterStage& stage, const wqkhevc::PicturePlanes& planes, const wqkhevc::LoopFilterCtus& ctus)
      : stage_(stage), planes_(planes), ctus_(ctus) {}

  // A false return means no deblocking completion will come, so SAO is submitted directly.
  void start() {
    if (!stage_.submitDeblocking(planes_, ctus_, *this)) afterDeblocking();
  }
  wqkhevc::WklWorker* onWorkerDone(wqkhevc::WklWorker*) override {
    // exchange returns the old value: false for deblocking's completion, true for SAO's.
    if (deblocked.exchange(true)) {
      finish();
    } else {
      afterDeblocking();
    }
    return nullptr;
  }

  std::atomic<bool> deblocked{false};
  std::atomic<int> completions{0};
  std::atomic<bool> finished{false};

 private:
  void afterDeblocking() {
    // Set before submitting, because SAO may complete on another thread before submitSao returns;
    // it also covers a picture without deblocking.
    deblocked = true;
    if (!stage_.submitSao(planes_, ctus_, *this)) finish();
  }
  void finish() {
    // Counted before finished is raised, so whoever sees the flag also sees the count.
    completions++;
    finished = true;
  }

  wqkhevc::LoopFilterStage& stage_;
  wqkhevc::PicturePlanes planes_;
  wqkhevc::LoopFilterCtus ctus_;
};

}  // namespace

void runLoopFilterStage(FilterInputs& in, int lines, int threads) {
  wqkhevc::DecoderMemoryAllocator memory(nullptr, wqkhevc::MemAllocatorCBs{&wqkhevc::defaultMemAlloc, &wqkhevc::defaultMemFree});
  RecordingCommunicator communicator;
  tz7::Tz7MT tasks;
  tasks.init(&communicator, &memory, 0, 0);
  wqkhevc::LoopFilterStage stage(tasks, lines);
  stage.startPicture(in.picture);
  for (size_t i = 0; i < in.sliceIds.size(); ++i) stage.addSlice(in.sliceIds[i], in.sliceEntries[i]);
  const wqkhevc::LoopFilterCtus ctus{in.syntax.data(), in.owners.data(), nullptr, 0};
  Slot slot(stage, in.planes, ctus);
  const auto drain = [&] {
    while (!slot.finished.load()) {
      ASSERT_EQ(tasks.runTasks(), HEVC_OK);
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
  };
  std::vector<std::thread> workers;
  // Workers may start on an empty queue; they keep polling until finished is set.
  for (int i = 0; i < threads; ++i) workers.emplace_back(drain);
  slot.start();
  drain();
  // The workers use slot and tasks by reference, so they must end before these locals go.
  for (std::thread& t : workers) t.join();
  EXPECT_EQ(slot.completions.load(), 1);
  EXPECT_EQ(tasks.queuedTasks(), 0);
}

}  // namespace hevc_test
