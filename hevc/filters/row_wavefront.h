// CTU rows walked by a fixed set of line tasks on the decoder's task queue.
// Line i takes rows i, i + n, i + 2n, ..., one step per task run, left to
// right; step x of row y runs only once row y - 1 has finished step
// x + lead - 1 (or its whole row), so a row trails the one above it by
// `lead` steps. After each step the line's completion, under the wavefront's
// lock, moves its cursor on, wakes the line below when that line was
// waiting for this step, and goes on inline within a row. When the last
// line runs out of rows the wavefront calls its completion once, outside
// its lock.
#pragma once

#include <cstdint>
#include <vector>

#include "hevc/runtime/task.h"
#include "hevc/runtime/task_manager.h"
#include "hevc/runtime/wkl_sync.h"

namespace wqkhevc {

// The work of one step; `line` picks the line's own working state.
class RowWork {
 public:
  virtual ~RowWork() = default;
  virtual void runStep(int line, int x, int y) = 0;
};

class RowWavefront {
 public:
  // `typeId` and `name` only label the line tasks.
  RowWavefront(tz7::Tz7MT& tasks, int lines, int32_t typeId, const char* name);
  RowWavefront(const RowWavefront&) = delete;
  RowWavefront& operator=(const RowWavefront&) = delete;

  // Queues the first line. `steps` and `rows` are at least 1; `work` and
  // `done` stay alive until done has been called.
  void start(RowWork& work, int steps, int rows, int lead, WklWorkerCallback& done);

 private:
  class LineTask final : public tz7::WqkWorker, public WklWorkerCallback {
   public:
    LineTask(RowWavefront& owner, int line, int32_t typeId, const char* name);
    int32_t run() override;
    WklWorker* onWorkerDone(WklWorker* worker) override;

    RowWavefront& owner;
    int line;
    int x = 0;
    int y = 0;
    bool waiting = false;
  };

  int lines() const { return static_cast<int>(lines_.size()); }
  bool ready(const LineTask& task) const;
  WklWorker* advance(LineTask& task);

  tz7::Tz7MT& tasks_;
  WklLock lock_;
  std::vector<LineTask> lines_;
  std::vector<int> finished_;  // per row: steps done
  RowWork* work_ = nullptr;
  WklWorkerCallback* done_ = nullptr;
  int steps_ = 0;
  int rows_ = 0;
  int lead_ = 1;
  int active_ = 0;  // lines with rows left
};

}  // namespace wqkhevc
