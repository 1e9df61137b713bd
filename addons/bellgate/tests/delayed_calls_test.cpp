/*
 * Schedules calls on a real timer thread and reads the results after an inner scope ends, where
 * the destructor has joined that thread and plain variables can be read without a lock.
 */
#include "addons/bellgate/delayed_calls.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <vector>

namespace kestrova::bellgate {
namespace {

using std::chrono::milliseconds;

TEST(DelayedCalls, CallsRunInTheOrderTheyFallDue) {
  std::mutex mutex;
  std::vector<int> order;
  std::promise<void> last;
  {
    DelayedCalls calls;
    // The latest call goes in first: 60 ms, 20 ms, then 0 ms, so a new call has to overtake the
    // wait already set for a later one.
    calls.run_after(milliseconds(60), [&] {
      std::lock_guard lock(mutex);
      order.push_back(3);
      last.set_value();
    });
    calls.run_after(milliseconds(20), [&] {
      std::lock_guard lock(mutex);
      order.push_back(2);
    });
    calls.run_after(milliseconds(0), [&] {
      std::lock_guard lock(mutex);
      order.push_back(1);
    });
    last.get_future().wait();
  }
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

// Ending the process must not wait out a pending call, nor run it.
TEST(DelayedCalls, CallsStillWaitingAtTheEndAreDroppedUnrun) {
  bool ran = false;
  const auto start = std::chrono::steady_clock::now();
  {
    DelayedCalls calls;
    calls.run_after(std::chrono::hours(1), [&] { ran = true; });
  }
  EXPECT_FALSE(ran);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

}  // namespace
}  // namespace kestrova::bellgate
