#include "hevc/runtime/wkl_sync.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>

namespace wqkhevc {
namespace {

using namespace std::chrono_literals;

// A wait that should still be blocked: being ready here is a fault, while
// not being ready yet proves nothing more than that.
template <class T>
bool stillBlocked(std::future<T>& f) {
  return f.wait_for(50ms) == std::future_status::timeout;
}

TEST(WklEvent, AResetEventIsPassedWithoutBlockingOnlyByTimedWaits) {
  wkl_event_t* e = wkl_event_create();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(wkl_event_wait(e, 0), 0);  // returns at once and takes nothing
  EXPECT_FALSE(wkl_event_is_set(e));
  auto waiter = std::async(std::launch::async, [e] { return wkl_event_wait(e, -1); });
  EXPECT_TRUE(stillBlocked(waiter));
  wkl_event_set(e);
  EXPECT_EQ(waiter.get(), 0);
  wkl_event_destroy(e);
}

TEST(WklEvent, ASetEventLetsEveryWaiterThroughUntilReset) {
  wkl_event_t* e = wkl_event_create();
  wkl_event_set(e);
  wkl_event_set(e);  // setting twice adds no passes beyond the ceiling
  for (int i = 0; i < 999998; ++i) wkl_event_wait(e, -1);
  EXPECT_TRUE(wkl_event_is_set(e));
  wkl_event_wait(e, 0);
  EXPECT_FALSE(wkl_event_is_set(e));

  wkl_event_set(e);
  wkl_event_reset(e);
  EXPECT_FALSE(wkl_event_is_set(e));
  wkl_event_destroy(e);
}

TEST(WklSemaphore, PostsAreCappedAtTheCeiling) {
  wkl_semaphore_t* s = wkl_semaphore_create(0, 2);
  wkl_semaphore_post(s, 5);
  wkl_semaphore_wait(s, -1);
  wkl_semaphore_wait(s, -1);
  auto third = std::async(std::launch::async, [s] { return wkl_semaphore_wait(s, -1); });
  EXPECT_TRUE(stillBlocked(third));
  wkl_semaphore_post(s, 1);
  EXPECT_EQ(third.get(), 0);
  wkl_semaphore_destroy(s);
}

TEST(WklLock, IsRecursiveAndSharedByItsCopies) {
  WklLock lock;
  WklLock copy = lock;
  std::unique_lock outer(lock);
  std::unique_lock inner(copy);  // the same lock, taken again by its owner
  auto other = std::async(std::launch::async, [&] { std::lock_guard guard(lock); });
  inner.unlock();
  EXPECT_TRUE(stillBlocked(other));
  outer.unlock();
  other.get();
}

TEST(WklCpuCount, CountsAtLeastOneProcessor) { EXPECT_GE(wkl_cpu_count(), 1); }

}  // namespace
}  // namespace wqkhevc
