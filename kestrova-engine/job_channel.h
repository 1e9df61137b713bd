// The queue that carries image jobs from the request loop to the image thread.
// Unbounded, though the loop never has more than one job in flight.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace kestrova {

template <typename Job>
class JobChannel {
 public:
  // False when the image thread is gone; the job comes back untouched.
  bool send(Job& job) {
    std::lock_guard lock(mutex_);
    if (!receiver_open_) return false;
    queue_.push_back(std::move(job));
    ready_.notify_one();
    return true;
  }

  // The next job, or nothing once the sending side is closed and drained.
  std::optional<Job> receive() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !queue_.empty() || !sender_open_; });
    if (queue_.empty()) return std::nullopt;
    Job job = std::move(queue_.front());
    queue_.pop_front();
    return job;
  }

  void close_sender() {
    std::lock_guard lock(mutex_);
    sender_open_ = false;
    ready_.notify_all();
  }

  void close_receiver() {
    std::lock_guard lock(mutex_);
    receiver_open_ = false;
    queue_.clear();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Job> queue_;
  bool sender_open_ = true;
  bool receiver_open_ = true;
};

}  // namespace kestrova
