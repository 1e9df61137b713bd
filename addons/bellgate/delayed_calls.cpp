/*
 * A multimap ordered by due time feeds one thread, which sleeps until the earliest entry falls due
 * and runs it with the mutex released.
 */
#include "addons/bellgate/delayed_calls.h"

#include <utility>

namespace kestrova::bellgate {

DelayedCalls::~DelayedCalls() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void DelayedCalls::run_after(std::chrono::nanoseconds delay, std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    due_.emplace(Clock::now() + delay, std::move(task));
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  }
  wake_.notify_all();
}

void DelayedCalls::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (due_.empty()) {
      wake_.wait(lock);
      continue;
    }
    const auto first = due_.begin();
    if (Clock::now() < first->first) {
      // A notify for a newly added call, or a spurious wake, goes back through the loop, so the
      // earliest entry is looked up afresh.
      wake_.wait_until(lock, first->first);
      continue;
    }
    std::function<void()> task = std::move(first->second);
    due_.erase(first);
    // The task may schedule another call.
    lock.unlock();
    task();
    lock.lock();
  }
}

}  // namespace kestrova::bellgate
