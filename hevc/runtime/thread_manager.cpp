/*
 * Starts a pool of threads that sleep on a semaphore and run queued tasks when woken, and joins
 * them again. start builds the per-thread tables and creates the threads through functions the
 * caller supplies. They enter at threadBody and stay in workerLoop until a task fails or state_
 * leaves kRunning. stop changes the state, posts the semaphore, joins, and then frees the tables.
 * The default thread operations wrap std::thread.
 */
#include "hevc/runtime/thread_manager.h"

#include <algorithm>
#include <thread>

#include "hevc/base/result_codes.h"
#include "hevc/memory/object_memory.h"

namespace wqkhevc {
namespace {

struct DefaultThread {
  DefaultThread(ThreadFunction f, void* a) : function(f), argument(a) {}

  std::atomic<int32_t> state{0};  // 0 made, 1 running, 2 finished
  int32_t result = 0;
  ThreadFunction function;
  void* argument;
  std::thread thread;
};

void defaultBody(DefaultThread* t) {
  t->state = 1;
  t->result = t->function(t->argument);
  t->state = 2;
}

template <class T>
T* allocateArray(BaseMemoryAllocator& allocator, int32_t count) {
  return static_cast<T*>(allocator.allocate(alignmentFlags(alignof(T)), sizeof(T) * static_cast<size_t>(count)));
}

}  // namespace

void* defaultThreadCreate(void* user, ThreadFunction function, void* argument, const uint64_t*) {
  auto* t = newObject<DefaultThread>(*static_cast<BaseMemoryAllocator*>(user), function, argument);
  try {
    t->thread = std::thread(defaultBody, t);
  } catch (...) {
    // The record is returned even so. Its thread member is not joinable, which is how
    // defaultThreadJoin recognises a thread that never started.
    t->result = HEVC_ERR_GENERAL;
  }
  return t;
}

int32_t defaultThreadJoin(void* user, void* handle) {
  auto* t = static_cast<DefaultThread*>(handle);
  if (!t->thread.joinable()) {
    deleteObject(*static_cast<BaseMemoryAllocator*>(user), t);
    return HEVC_ERR_GENERAL;  // it never started
  }
  try {
    t->thread.join();
  } catch (...) {
    // Still running: its record must outlive it.
    t->thread.detach();
    return HEVC_ERR_GENERAL;
  }
  deleteObject(*static_cast<BaseMemoryAllocator*>(user), t);
  return HEVC_OK;
}

int32_t resolveThreadCount(int32_t requested, int32_t processors) {
  const int32_t count = requested > 0 ? requested : processors;
  // With 8 processors, a request for 0 gives 8 threads and a request for 500 gives 128.
  return std::clamp(count, 1, kMaxThreads);
}

void assignProcessors(const uint64_t* mask, uint32_t mtFlags, int32_t threads, AffinityWords* table) {
  const bool any = std::any_of(mask, mask + 4, [](uint64_t w) { return w != 0; });
  // Rows start as zeros because the loop below writes a single word of each. With an empty mask
  // they are all ones and stay so.
  for (int32_t t = 0; t < threads; ++t) std::fill_n(table[t], 4, any ? 0 : ~uint64_t{0});
  if (!any) return;
  const bool wholeWords = (mtFlags & 0x40) != 0;
  int32_t thread = 0;
  // The loop ends because at least one bit is set; the return above keeps an empty mask out. With
  // mask word 0 equal to 5 and three threads, they get bit 0, bit 2 and, once n has wrapped past
  // 255, bit 0 again.
  for (uint32_t n = 0; thread < threads; n = (n + 1) % 256) {
    const uint32_t word = n / 64;
    const uint64_t bit = uint64_t{1} << (n % 64);
    if ((mask[word] & bit) == 0) continue;
    table[thread++][word] = wholeWords ? mask[word] : bit;
  }
}

hevc_error_t tz7_ThreadManager::start(int32_t group, int32_t numThreads, const uint64_t* affinity, uint32_t mtFlags,
                                      ThreadCreate create, ThreadJoin join, void* user) {
  if (state_ != kStopped) return HEVC_ERR_GENERAL;
  try {
    threadCount_ = resolveThreadCount(numThreads, wkl_cpu_count());
    mtFlags_ = mtFlags;
    entries_ = allocateArray<Entry>(allocator_, threadCount_);
    infos_ = allocateArray<ThreadInfo>(allocator_, threadCount_);
    affinity_ = allocateArray<AffinityWords>(allocator_, threadCount_);
    assignProcessors(affinity, mtFlags, threadCount_, affinity_);
    semaphore_ = wkl_semaphore_create(0, threadCount_);
    // Set before the first thread exists, since a thread that wakes in any other state leaves its
    // loop.
    state_ = kRunning;
    for (int32_t i = 0; i < threadCount_; ++i) {
      infos_[i] = ThreadInfo{i, static_cast<uint8_t>(group)};
      entries_[i] = Entry{nullptr, this, &infos_[i], join, user};
      // The thread keeps the address of its entry, so entries_ must stay in place while it runs.
      entries_[i].handle = create(user, &threadBody, &entries_[i], affinity_[i]);
      // Counted after create has returned, so if create throws, stop joins just the entries that
      // hold a handle.
      started_ = i + 1;
    }
    return HEVC_OK;
  } catch (...) {
    // Codes other than HEVC_ERR_MEMORY are folded into HEVC_ERR_GENERAL, which leaves start with
    // two failure results.
    const hevc_error_t code = currentExceptionCode(HEVC_ERR_GENERAL) == HEVC_ERR_MEMORY ? HEVC_ERR_MEMORY
                                                                                       : HEVC_ERR_GENERAL;
    state_ = kRunning;  // so that stop joins what did start
    stop();
    return code;
  }
}

hevc_error_t tz7_ThreadManager::stop() {
  if (state_ == kStopped) return HEVC_OK;
  state_ = kStopping;
  hevc_error_t code = HEVC_OK;
  // The semaphore is null when start failed before making it, and then there are no threads to
  // wake. Otherwise the count rises to its ceiling, the thread count, which is one pass for each
  // thread to leave with.
  if (semaphore_ != nullptr) wkl_semaphore_post(semaphore_, threadCount_);
  for (int32_t i = 0; i < started_; ++i) {
    if (entries_[i].join(entries_[i].user, entries_[i].handle) != HEVC_OK) code = HEVC_ERR_GENERAL;
  }
  // Comes after the joins because the threads read their entries and wait on the semaphore.
  release();
  state_ = kStopped;
  return code;
}

void tz7_ThreadManager::release() {
  deleteObject(allocator_, entries_);
  deleteObject(allocator_, infos_);
  deleteObject(allocator_, affinity_);
  wkl_semaphore_destroy(semaphore_);
  entries_ = nullptr;
  infos_ = nullptr;
  affinity_ = nullptr;
  semaphore_ = nullptr;
  threadCount_ = 0;
  started_ = 0;
}

void tz7_ThreadManager::wake(int32_t count) {
  // Passes that no sleeping thread takes are kept up to the ceiling, so a busy worker finds one
  // later and looks at the queue again.
  if (state_ == kRunning && threadCount_ > 0) wkl_semaphore_post(semaphore_, count);
}

int32_t tz7_ThreadManager::threadBody(void* entry) {
  const Entry& e = *static_cast<Entry*>(entry);
  return e.manager->workerLoop(*e.info);
}

// A thread leaves for good when a task fails or the decoder has stopped; the
// other threads and hevc_dec_process go on with the queue.
int32_t tz7_ThreadManager::workerLoop(const ThreadInfo&) {
  tasks_.workerEntered();
  int32_t result = HEVC_OK;
  do {
    wkl_semaphore_wait(semaphore_, -1);
    // Checked after the wait because stop changes the state first and then posts; a thread woken
    // by that post must not start on the queue.
    if (state_ != kRunning) break;
    try {
      result = runQueued();
    } catch (...) {
      // Exceptions of plain tasks pass through runTasks and are caught here. Leaving the function
      // of a std::thread, they would end the process.
      result = currentExceptionCode(HEVC_ERR_GENERAL);
    }
  } while (result == HEVC_OK);
  tasks_.workerLeft();
  return result;
}

}  // namespace wqkhevc
