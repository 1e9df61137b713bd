// Worker threads that run a decoder's task queue. Threads sleep on one
// semaphore; every submit posts the queue size to it, capped at the thread
// count, so each pending task wakes at most one thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "hevc/memory/allocators.h"
#include "hevc/runtime/task_manager.h"
#include "hevc/runtime/wkl_sync.h"

namespace wqkhevc {

struct ThreadInfo {
  int32_t index;
  uint8_t group;
};

using AffinityWords = uint64_t[4];  // a 256-bit processor mask
using ThreadFunction = int32_t (*)(void* argument);
// Starts function(argument) on a new thread and returns a handle for join.
using ThreadCreate = void* (*)(void* user, ThreadFunction function, void* argument, const uint64_t* affinity);
// Waits for the thread and frees its handle: 0, or -1000 when it cannot.
using ThreadJoin = int32_t (*)(void* user, void* handle);

// The default thread operations over std::thread. `user` is the
// BaseMemoryAllocator the handle records come from. A thread that cannot be
// started leaves a handle whose result is -1000; the decoder then runs with
// fewer threads. The affinity words are not applied.
void* defaultThreadCreate(void* user, ThreadFunction function, void* argument, const uint64_t* affinity);
int32_t defaultThreadJoin(void* user, void* handle);

inline constexpr int32_t kMaxThreads = 128;

// 0 or less asks for one thread per processor; at most kMaxThreads, at least 1.
int32_t resolveThreadCount(int32_t requested, int32_t processors);

// Hands the set bits of `mask` to the threads in turn, cycling through the
// mask while threads remain. With mtFlags bit 6 a thread gets the whole
// 64-bit word that holds its bit. An empty mask restricts nobody.
void assignProcessors(const uint64_t* mask, uint32_t mtFlags, int32_t threads, AffinityWords* table);

class tz7_ThreadManager {
 public:
  tz7_ThreadManager(tz7::Tz7MT& tasks, BaseMemoryAllocator& allocator) : tasks_(tasks), allocator_(allocator) {}
  tz7_ThreadManager(const tz7_ThreadManager&) = delete;
  tz7_ThreadManager& operator=(const tz7_ThreadManager&) = delete;
  virtual ~tz7_ThreadManager() { stop(); }

  // 0, -997 when the thread records cannot be had, or -1000.
  hevc_error_t start(int32_t group, int32_t numThreads, const uint64_t* affinity, uint32_t mtFlags,
                     ThreadCreate create, ThreadJoin join, void* user);
  // Wakes and joins every thread; a second stop does nothing.
  hevc_error_t stop();
  // Wakes up to `count` sleeping threads.
  void wake(int32_t count);
  int32_t threadCount() const { return threadCount_; }

 protected:
  virtual int32_t workerLoop(const ThreadInfo& info);
  // One wake-up's work: by default, the queue until it is empty.
  virtual hevc_error_t runQueued() { return tasks_.runTasks(); }

 private:
  enum State : int32_t { kRunning = 0, kStopping = 1, kStopped = 2 };
  struct Entry {
    void* handle;
    tz7_ThreadManager* manager;
    ThreadInfo* info;
    ThreadJoin join;
    void* user;
  };

  static int32_t threadBody(void* entry);
  void release();

  tz7::Tz7MT& tasks_;
  BaseMemoryAllocator& allocator_;
  Entry* entries_ = nullptr;
  ThreadInfo* infos_ = nullptr;
  AffinityWords* affinity_ = nullptr;
  wkl_semaphore_t* semaphore_ = nullptr;
  std::atomic<int32_t> state_{kStopped};
  int32_t threadCount_ = 0;
  int32_t started_ = 0;
  uint32_t mtFlags_ = 0;
};

}  // namespace wqkhevc
