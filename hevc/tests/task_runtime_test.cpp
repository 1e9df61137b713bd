/*
 * Exercises the task queue and the worker threads that serve it. Most tests put tasks on the
 * fixture's queue and call runTasks() on the test's own thread, which makes order, error codes and
 * completion counts predictable. Failures surface in three places that are checked against each
 * other: the return value of runTasks(), the task's own result and the notices recorded by the
 * communicator. The thread tests start real workers on the same queue, while thread counts and
 * processor masks are checked as plain functions.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "hevc/base/exceptions.h"
#include "hevc/memory/default_callbacks.h"
#include "hevc/runtime/task_manager.h"
#include "hevc/runtime/thread_manager.h"
#include "hevc/tests/task_support.h"

namespace wqkhevc {
namespace {

using hevc_test::FunctionTask;
using hevc_test::RecordingCommunicator;
using namespace std::chrono_literals;

class TaskRuntime : public testing::Test {
 protected:
  TaskRuntime() : memory(nullptr, MemAllocatorCBs{&defaultMemAlloc, &defaultMemFree}) {
    // init() receives the addresses of both members, so they are declared before tasks: built
    // earlier and destroyed later.
    tasks.init(&communicator, &memory, 3, 0);
  }

  // The user value of the default thread operations.
  void* memoryForThreads() { return static_cast<BaseMemoryAllocator*>(&memory); }

  DecoderMemoryAllocator memory;
  RecordingCommunicator communicator;
  tz7::Tz7MT tasks;
  // Filled by task bodies without a lock, so it suits only tests in which one thread runs the
  // queue.
  std::vector<std::string> order;
};

TEST_F(TaskRuntime, AnEmptyQueueReturnsAtOnce) { EXPECT_EQ(tasks.runTasks(), HEVC_OK); }

TEST_F(TaskRuntime, TasksRunInQueueOrderAndCompletionsChainOnTheSameThread) {
  FunctionTask third([&] { order.push_back("third"); });
  FunctionTask chained([&] { order.push_back("chained"); });
  // The completion returns a task that was never submitted; it runs directly, ahead of second,
  // which was already waiting.
  FunctionTask first([&] { order.push_back("first"); }, [&] { return &chained; });
  FunctionTask second([&] { order.push_back("second"); });
  tasks.submit(&first);
  tasks.submit(&second);
  EXPECT_EQ(communicator.lastQueued, 2);
  tasks.submit(&third);
  EXPECT_EQ(tasks.runTasks(), HEVC_OK);
  EXPECT_EQ(order, (std::vector<std::string>{"first", "chained", "second", "third"}));
  EXPECT_EQ(first.result(), HEVC_OK);  // run() returned 1: only a throw fails
  EXPECT_EQ(tasks.queuedTasks(), 0);
}

TEST_F(TaskRuntime, AFailingTaskStopsTheLoopAndLeavesTheRestQueued) {
  // MemoryException maps to -997, a thrown hevc_error_t keeps its value, and other exceptions
  // become -1000. The positive code 5 still stops the loop but sends no notice.
  const struct {
    const char* what;
    std::function<void()> thrower;
    hevc_error_t code;
    bool notified;
  } cases[] = {
      {"memory", [] { throw MemoryException(); }, -997, true},
      {"decoder code", [] { throw hevc_error_t{-898}; }, -898, true},
      {"warning", [] { throw hevc_error_t{5}; }, 5, false},
      {"other", [] { throw std::runtime_error("x"); }, -1000, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The fixture is shared by all four cases, so notices from the previous one would spoil the
    // size check below.
    communicator.notices.clear();
    FunctionTask failing(c.thrower);
    FunctionTask behind([] {});
    tasks.submit(&failing);
    tasks.submit(&behind);
    EXPECT_EQ(tasks.runTasks(), c.code);
    EXPECT_EQ(failing.result(), c.code);
    EXPECT_EQ(failing.completions, 0);
    // Two were submitted and one is left: the failing task has already left the queue, so the next
    // run cannot meet it again.
    EXPECT_EQ(tasks.queuedTasks(), 1);
    ASSERT_EQ(communicator.notices.size(), c.notified ? 1u : 0u);
    if (c.notified) {
      EXPECT_EQ(communicator.notices[0].first, c.code);
      EXPECT_EQ(communicator.notices[0].second, "Unhandled exception in thread.");
    }
    EXPECT_EQ(tasks.runTasks(), HEVC_OK);  // the next call goes on with the rest
    EXPECT_EQ(behind.completions, 1);
  }
}

TEST_F(TaskRuntime, AFailingCompletionStopsTheLoop) {
  // The lambda names its return type because a body that only throws would otherwise deduce void.
  FunctionTask failing([] {}, []() -> WklWorker* { throw std::logic_error("x"); });
  tasks.submit(&failing);
  EXPECT_EQ(tasks.runTasks(), -1000);
  EXPECT_EQ(failing.result(), HEVC_OK);  // the run itself went well
  ASSERT_EQ(communicator.notices.size(), 1u);
  EXPECT_EQ(communicator.notices[0].first, -1000);
}

TEST_F(TaskRuntime, TheSuppressFlagHoldsBackOnlyAWorkerTasksCompletion) {
  // Both tasks carry the same true flag and differ only in kind, so the kind alone explains the
  // different completion counts.
  FunctionTask worker([] {}, nullptr, kWorkerTask, true);
  FunctionTask plain([] {}, nullptr, kPlainTask, true);
  tasks.submit(&worker);
  tasks.submit(&plain);
  EXPECT_EQ(tasks.runTasks(), HEVC_OK);
  EXPECT_EQ(worker.completions, 0);
  EXPECT_EQ(plain.completions, 1);
}

TEST_F(TaskRuntime, PlainTasksRunWithoutAHandlerAndUnknownKindsFail) {
  FunctionTask plain([] { throw MemoryException(); }, nullptr, kPlainTask);
  tasks.submit(&plain);
  // For a plain task the exception passes through runTasks() to the caller, with no error code and
  // no notice. The queue must stay usable afterwards, as the next submit shows.
  EXPECT_THROW(tasks.runTasks(), MemoryException);
  EXPECT_TRUE(communicator.notices.empty());

  FunctionTask odd([] {}, nullptr, 3);
  tasks.submit(&odd);
  EXPECT_EQ(tasks.runTasks(), -1000);
  EXPECT_EQ(odd.completions, 0);
}

// A plain task started from inside another task's handlers re-enters the
// runtime (submit and a nested run of the queue) while the outer task holds
// a recursive lock of its own: nothing may wait on a lock this thread holds.
TEST_F(TaskRuntime, APlainTaskStartedInsideAHandlerDoesNotDeadlock) {
  auto run = std::async(std::launch::async, [&] {
    WklLock held;
    int innermost = 0;
    FunctionTask deepest([&] { ++innermost; }, nullptr, kPlainTask);
    FunctionTask inner(
        [&] {
          std::lock_guard again(held);
          tasks.submit(&deepest);
          EXPECT_EQ(tasks.runTasks(), HEVC_OK);
        },
        nullptr, kPlainTask);
    // The completion of outer takes the lock and runs inner in a nested loop; inner locks it again
    // on the same thread and runs deepest one level further down. Each level returns before its
    // guard releases, so innermost ends at 1.
    FunctionTask outer([] {}, [&]() -> WklWorker* {
      std::lock_guard guard(held);
      tasks.submit(&inner);
      EXPECT_EQ(tasks.runTasks(), HEVC_OK);
      return nullptr;
    });
    tasks.submit(&outer);
    EXPECT_EQ(tasks.runTasks(), HEVC_OK);
    return innermost;
  });
  ASSERT_EQ(run.wait_for(20s), std::future_status::ready) << "deadlocked";
  EXPECT_EQ(run.get(), 1);
}

// Pushes, pops and size reads from several threads at once: the count read
// for waking threads must be the queue's, under its lock.
TEST_F(TaskRuntime, TheQueueStaysConsistentUnderConcurrentUse) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 2000;
  std::vector<std::unique_ptr<FunctionTask>> owned;
  // All 8000 tasks exist before the threads start, so the vector is only read while they run.
  // Thread t submits its own slice, for example 2000 to 3999 for t = 1.
  for (int i = 0; i < kThreads * kPerThread; ++i) owned.push_back(std::make_unique<FunctionTask>(nullptr));
  std::atomic<int> popped{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        tasks.submit(owned[t * kPerThread + i].get());
        EXPECT_GE(tasks.queuedTasks(), 0);
        // Only even steps run the queue, so one thread's pushes overlap with another's pops.
        if (i % 2 == 0 && tasks.runTasks() == HEVC_OK) popped++;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(tasks.runTasks(), HEVC_OK);
  EXPECT_EQ(tasks.queuedTasks(), 0);
  // Exactly one completion per task shows that none was lost or run twice.
  for (const auto& task : owned) EXPECT_EQ(task->completions, 1);
}

TEST_F(TaskRuntime, ReleasingTheQueueDropsItsTasksUnrun) {
  FunctionTask queued([] { FAIL() << "ran"; });
  tasks.submit(&queued);
  tasks.releaseQueue();
  EXPECT_EQ(tasks.queuedTasks(), 0);
  EXPECT_EQ(queued.completions, 0);
}

TEST(ThreadCount, OnePerProcessorWithinTheLimit) {
  const struct {
    int32_t requested, processors, expected;
  } cases[] = {{0, 10, 10}, {0, 200, 128}, {-1, 6, 6}, {0, 0, 1}, {5, 64, 5}, {200, 4, 128}, {128, 1, 128}};
  for (const auto& c : cases) {
    EXPECT_EQ(resolveThreadCount(c.requested, c.processors), c.expected) << c.requested << " " << c.processors;
  }
}

TEST(ThreadAffinity, HandsOutTheMasksBitsInTurn) {
  // 0x24 has bits 2 and 5 set.
  const uint64_t bits2and5[4] = {0x24, 0, 0, 0};
  AffinityWords table[3];
  assignProcessors(bits2and5, 3, 3, table);
  EXPECT_EQ(table[0][0], 1u << 2);
  EXPECT_EQ(table[1][0], 1u << 5);
  EXPECT_EQ(table[2][0], 1u << 2);  // fewer processors than threads: reused in order
  for (const auto& words : table) EXPECT_EQ(words[1] | words[2] | words[3], 0u);

  // With this mode value every thread gets the whole mask instead of a single bit of it.
  assignProcessors(bits2and5, 0x43, 3, table);
  for (const auto& words : table) EXPECT_EQ(words[0], 0x24u);

  // Processors 64 and 255: the search has to cross word boundaries, skip the empty words and reach
  // the very last bit.
  const uint64_t acrossWords[4] = {0, 0x1, 0, uint64_t{1} << 63};
  AffinityWords two[2];
  assignProcessors(acrossWords, 3, 2, two);
  EXPECT_EQ(two[0][1], 1u);
  EXPECT_EQ(two[0][3], 0u);
  EXPECT_EQ(two[1][3], uint64_t{1} << 63);
  EXPECT_EQ(two[1][1], 0u);

  const uint64_t none[4] = {};
  // An empty mask yields all ones, so no processor is excluded.
  assignProcessors(none, 3, 2, two);
  for (const auto& words : two) {
    for (uint64_t word : words) EXPECT_EQ(word, ~uint64_t{0});
  }
}

TEST_F(TaskRuntime, WorkerThreadsRunTheQueueAndStopOnce) {
  tz7_ThreadManager threads(tasks, memory);
  const uint64_t noMask[4] = {};
  ASSERT_EQ(threads.start(0, 3, noMask, 3, &defaultThreadCreate, &defaultThreadJoin, memoryForThreads()), HEVC_OK);
  EXPECT_EQ(threads.threadCount(), 3);
  std::promise<std::thread::id> ranOn;
  FunctionTask task([&] { ranOn.set_value(std::this_thread::get_id()); });
  tasks.submit(&task);
  // The task is queued before the wake, so a woken worker has something to find.
  threads.wake(1);
  auto ran = ranOn.get_future();
  ASSERT_EQ(ran.wait_for(20s), std::future_status::ready);
  EXPECT_NE(ran.get(), std::this_thread::get_id());
  // Stopping here matters for lifetime: task and ranOn are declared after threads and are
  // destroyed before it, so the workers must be finished first.
  EXPECT_EQ(threads.stop(), HEVC_OK);
  EXPECT_EQ(threads.threadCount(), 0);
  EXPECT_EQ(threads.stop(), HEVC_OK);  // the second stop does nothing
  EXPECT_FALSE(tasks.workersRunning());
}

// Fails on the very first thread; start() must turn the exception into an error code.
void* failingCreate(void*, ThreadFunction, void*, const uint64_t*) { throw MemoryException(); }

TEST_F(TaskRuntime, AStartThatCannotMakeItsThreadsCleansUp) {
  tz7_ThreadManager threads(tasks, memory);
  const uint64_t noMask[4] = {};
  EXPECT_EQ(threads.start(0, 4, noMask, 3, &failingCreate, &defaultThreadJoin, memoryForThreads()), HEVC_ERR_MEMORY);
  EXPECT_EQ(threads.threadCount(), 0);
}

}  // namespace
}  // namespace wqkhevc
