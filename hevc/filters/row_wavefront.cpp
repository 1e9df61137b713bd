/*
 * Moves a grid of steps forward through line tasks that share one lock, one count of finished
 * steps per row and a count of lines still holding rows. A start resets all of this and submits
 * the first line alone. From then on each finished step leads through its task's callback into
 * advance, which decides whether to wake the line below, continue, queue the task again, let it
 * wait or end the stage.
 */
#include "hevc/filters/row_wavefront.h"

#include <algorithm>
#include <mutex>

namespace wqkhevc {

RowWavefront::LineTask::LineTask(RowWavefront& owner, int line, int32_t typeId, const char* name)
    : WqkWorker(typeId, name, false, this), owner(owner), line(line) {}

int32_t RowWavefront::LineTask::run() {
  owner.work_->runStep(line, x, y);
  return 0;
}

WklWorker* RowWavefront::LineTask::onWorkerDone(WklWorker*) { return owner.advance(*this); }

RowWavefront::RowWavefront(tz7::Tz7MT& tasks, int lines, int32_t typeId, const char* name) : tasks_(tasks) {
  // Each task hands its own address to its base class as the callback, so the vector must never
  // reallocate.
  lines_.reserve(static_cast<size_t>(std::max(lines, 1)));
  for (int i = 0; i < std::max(lines, 1); ++i) lines_.emplace_back(*this, i, typeId, name);
}

void RowWavefront::start(RowWork& work, int steps, int rows, int lead, WklWorkerCallback& done) {
  {
    std::lock_guard guard(lock_);
    work_ = &work;
    done_ = &done;
    steps_ = steps;
    rows_ = rows;
    lead_ = lead;
    finished_.assign(static_cast<size_t>(rows), 0);
    active_ = std::min(rows, lines());
    for (LineTask& line : lines_) {
      line.x = 0;
      line.y = line.line;
      // Every line but the first waits for the row above it.
      line.waiting = line.line > 0;
    }
  }
  tasks_.submit(&lines_[0]);
}

bool RowWavefront::ready(const LineTask& task) const {
  // The cap at steps_ lets the end of a row run: with lead 2 and 10 steps, step 9 waits for 10
  // finished steps, not 11.
  return task.y == 0 || finished_[task.y - 1] >= std::min(task.x + lead_, steps_);
}

WklWorker* RowWavefront::advance(LineTask& task) {
  LineTask* wake = nullptr;
  bool submitSelf = false;
  bool finishedStage = false;
  WklWorker* next = nullptr;
  {
    std::lock_guard guard(lock_);
    finished_[task.y] = task.x + 1;
    LineTask& below = lines_[(task.line + 1) % lines_.size()];
    if (&below != &task && below.waiting && below.y == task.y + 1 && below.y < rows_ && ready(below)) {
      // Cleared under the lock, so the line is submitted once per wait.
      below.waiting = false;
      wake = &below;
    }
    if (++task.x == steps_) {
      task.x = 0;
      task.y += lines();
    }
    if (task.y >= rows_) {
      task.waiting = true;
      finishedStage = --active_ == 0;
    } else if (!ready(task)) {
      task.waiting = true;
    } else if (task.x > 0) {
      next = &task;  // on along its row, on this thread
    } else {
      submitSelf = true;
    }
  }
  if (wake != nullptr) tasks_.submit(wake);
  if (submitSelf) tasks_.submit(&task);
  // Nothing of the wavefront is touched after this: the completion may start
  // it again.
  if (finishedStage) return done_->onWorkerDone(&task);
  return next;
}

}  // namespace wqkhevc
