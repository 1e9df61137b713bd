// A mutex that remembers a thread dying while holding it. In the engine a
// fatal internal error is an exception escaping a thread's body; a guard that
// is destroyed by that unwinding marks its mutex poisoned, and later users
// decide what a poisoned lock means for them (skip the write, answer "busy").
#pragma once

#include <atomic>
#include <exception>
#include <mutex>

namespace kestrova {

class PoisonMutex {
 public:
  void lock() { mutex_.lock(); }
  bool try_lock() { return mutex_.try_lock(); }
  void unlock() { mutex_.unlock(); }

  bool poisoned() const { return poisoned_.load(std::memory_order_acquire); }
  void poison() { poisoned_.store(true, std::memory_order_release); }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
};

// Holds a PoisonMutex for a scope; poisons it when the scope is left by an
// exception that started inside it.
class PoisonGuard {
 public:
  explicit PoisonGuard(PoisonMutex& mutex)
      : mutex_(mutex), exceptions_at_entry_(std::uncaught_exceptions()) {
    mutex_.lock();
  }
  // Takes a mutex that try_lock() already locked.
  PoisonGuard(PoisonMutex& mutex, std::adopt_lock_t)
      : mutex_(mutex), exceptions_at_entry_(std::uncaught_exceptions()) {}
  ~PoisonGuard() {
    if (std::uncaught_exceptions() > exceptions_at_entry_) mutex_.poison();
    mutex_.unlock();
  }
  PoisonGuard(const PoisonGuard&) = delete;
  PoisonGuard& operator=(const PoisonGuard&) = delete;

  bool poisoned() const { return mutex_.poisoned(); }

 private:
  PoisonMutex& mutex_;
  int exceptions_at_entry_;
};

}  // namespace kestrova
