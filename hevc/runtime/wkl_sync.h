// The decoder's small synchronisation primitives: a recursive lock, counting
// semaphores and manual-reset events, over std mutexes and condition
// variables. Their records come from malloc, like the platform's own.
#pragma once

#include <cstdint>

struct wkl_lock_t;
struct wkl_semaphore_t;
using wkl_event_t = wkl_semaphore_t;

wkl_lock_t* wkl_lock_create() noexcept;  // null when it cannot be made
void wkl_lock_destroy(wkl_lock_t* lock) noexcept;
void wkl_lock_acquire(wkl_lock_t* lock);
void wkl_lock_release(wkl_lock_t* lock) noexcept;

// Throws the int -1 when the semaphore cannot be made.
wkl_semaphore_t* wkl_semaphore_create(int32_t count, int32_t ceiling);
// count = min(ceiling, count + n); wakes every waiter.
void wkl_semaphore_post(wkl_semaphore_t* semaphore, int32_t n);
// Blocks until the count is positive and takes one. The timeout is not used.
int wkl_semaphore_wait(wkl_semaphore_t* semaphore, int32_t timeout);
void wkl_semaphore_destroy(wkl_semaphore_t* semaphore) noexcept;

// Events: set lets every waiter through until reset.
wkl_event_t* wkl_event_create() noexcept;  // reset; null when it cannot be made
void wkl_event_set(wkl_event_t* event);
void wkl_event_reset(wkl_event_t* event);
// A negative timeout blocks until the event is set; 0 or more never blocks.
// Both take one pass when there is one and return 0.
int wkl_event_wait(wkl_event_t* event, int32_t timeout);
bool wkl_event_is_set(wkl_event_t* event);
void wkl_event_destroy(wkl_event_t* event) noexcept;

// The number of processors online; 1 when it cannot be read.
int wkl_cpu_count() noexcept;

namespace wqkhevc {

// A shared reference to one recursive lock; the last reference destroys it.
// Usable with std::lock_guard and std::unique_lock.
class WklLock {
 public:
  WklLock();  // a new lock; MemoryException when it cannot be made
  WklLock(const WklLock& other) noexcept;
  WklLock& operator=(const WklLock& other) noexcept;
  ~WklLock();

  void lock() { wkl_lock_acquire(lock_); }
  void unlock() noexcept { wkl_lock_release(lock_); }

 private:
  wkl_lock_t* lock_;
};

// Owns one event.
class WklEvent {
 public:
  WklEvent();  // a reset event; MemoryException when it cannot be made
  WklEvent(const WklEvent&) = delete;
  WklEvent& operator=(const WklEvent&) = delete;
  ~WklEvent() { wkl_event_destroy(event_); }

  void set() { wkl_event_set(event_); }
  void reset() { wkl_event_reset(event_); }
  bool isSet() const { return wkl_event_is_set(event_); }
  void wait() { wkl_event_wait(event_, -1); }

 private:
  wkl_event_t* event_;
};

}  // namespace wqkhevc
