/*
 * Implements locks, semaphores and events over std mutexes and condition variables. An event is a
 * semaphore with a very high ceiling, so both share one record and the same helpers: setting fills
 * the count, resetting clears it, and a wait takes one pass. WklLock keeps its reference count
 * inside the lock record, so copies share one mutex.
 */
#include "hevc/runtime/wkl_sync.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>

#include "hevc/base/exceptions.h"

struct wkl_lock_t {
  std::recursive_mutex mutex;
  // The first reference belongs to the WklLock that made the record.
  std::atomic<int32_t> references{1};
};

struct wkl_semaphore_t {
  std::mutex mutex;
  std::condition_variable changed;
  int32_t count;
  int32_t ceiling;
};

namespace {

// Enough passes for every waiter there could ever be.
constexpr int32_t kEventPasses = 999999;

wkl_semaphore_t* makeSemaphore(int32_t count, int32_t ceiling) noexcept {
  auto* s = new (std::nothrow) wkl_semaphore_t;
  if (s != nullptr) {
    s->count = count;
    s->ceiling = ceiling;
  }
  return s;
}

void add(wkl_semaphore_t* s, int32_t n) {
  {
    std::lock_guard guard(s->mutex);
    // Added in 64 bits so that a large n cannot overflow before the cap. With a ceiling of 4, a
    // count of 3 and n of 2 give 4.
    s->count = static_cast<int32_t>(std::min<int64_t>(s->ceiling, int64_t{s->count} + n));
  }
  s->changed.notify_all();
}

void destroy(wkl_semaphore_t* s) noexcept {
  if (s == nullptr) return;
  s->changed.notify_all();
  delete s;
}

}  // namespace

wkl_lock_t* wkl_lock_create() noexcept { return new (std::nothrow) wkl_lock_t; }
void wkl_lock_destroy(wkl_lock_t* lock) noexcept { delete lock; }
void wkl_lock_acquire(wkl_lock_t* lock) { lock->mutex.lock(); }
void wkl_lock_release(wkl_lock_t* lock) noexcept { lock->mutex.unlock(); }

wkl_semaphore_t* wkl_semaphore_create(int32_t count, int32_t ceiling) {
  wkl_semaphore_t* s = makeSemaphore(count, ceiling);
  if (s == nullptr) throw -1;
  return s;
}

void wkl_semaphore_post(wkl_semaphore_t* s, int32_t n) { add(s, n); }

int wkl_semaphore_wait(wkl_semaphore_t* s, int32_t) {
  std::unique_lock guard(s->mutex);
  // The condition is tested before sleeping and after each wake-up, so an earlier post lets the
  // caller straight through and a waiter that finds no pass left sleeps again.
  s->changed.wait(guard, [s] { return s->count > 0; });
  --s->count;
  return 0;
}

void wkl_semaphore_destroy(wkl_semaphore_t* s) noexcept { destroy(s); }

wkl_event_t* wkl_event_create() noexcept { return makeSemaphore(0, kEventPasses); }
void wkl_event_set(wkl_event_t* e) { add(e, kEventPasses); }

void wkl_event_reset(wkl_event_t* e) {
  std::lock_guard guard(e->mutex);
  e->count = 0;
}

int wkl_event_wait(wkl_event_t* e, int32_t timeout) {
  if (timeout < 0) return wkl_semaphore_wait(e, timeout);
  std::lock_guard guard(e->mutex);
  // The return value is 0 whether or not a pass was taken; wkl_event_is_set tells the two apart.
  if (e->count > 0) --e->count;
  return 0;
}

bool wkl_event_is_set(wkl_event_t* e) {
  std::lock_guard guard(e->mutex);
  return e->count > 0;
}

void wkl_event_destroy(wkl_event_t* e) noexcept { destroy(e); }

int wkl_cpu_count() noexcept {
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf returns -1 on failure, which becomes 1 here. The upper bound makes the narrowing to
  // int lossless.
  return n >= 1 ? static_cast<int>(std::min<long>(n, 1 << 20)) : 1;
}

namespace wqkhevc {

WklLock::WklLock() : lock_(wkl_lock_create()) {
  if (lock_ == nullptr) throw MemoryException();
}

// std::move ends up here too, as no move constructor is declared, so a moved-from lock still holds
// its reference.
WklLock::WklLock(const WklLock& other) noexcept : lock_(other.lock_) {
  // Relaxed order is enough: other already holds a reference, so the record cannot go away
  // meanwhile.
  lock_->references.fetch_add(1, std::memory_order_relaxed);
}

WklLock& WklLock::operator=(const WklLock& other) noexcept {
  // The new reference is taken before the old one is dropped at the end of the scope, which keeps
  // self-assignment from destroying the lock.
  WklLock copy(other);
  std::swap(lock_, copy.lock_);
  return *this;
}

WklLock::~WklLock() {
  // fetch_sub returns the value before the subtraction, so 1 means this was the last reference.
  // The ordering makes the other owners' use of the record happen before its deletion.
  if (lock_->references.fetch_sub(1, std::memory_order_acq_rel) == 1) wkl_lock_destroy(lock_);
}

WklEvent::WklEvent() : event_(wkl_event_create()) {
  if (event_ == nullptr) throw MemoryException();
}

}  // namespace wqkhevc
