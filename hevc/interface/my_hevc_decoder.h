// The object behind the C interface's decoder handle: it owns one whole
// decoder (core, allocators, task manager, communicator, worker threads),
// all of it in memory from the caller's callbacks.
#pragma once

#include <atomic>

#include "hevc/decoder/hevc_decoder.h"
#include "hevc/memory/allocators.h"
#include "hevc/memory/communicator.h"
#include "hevc/memory/object_memory.h"
#include "hevc/runtime/task_manager.h"
#include "hevc/runtime/thread_manager.h"
#include "hevc/runtime/wkl_sync.h"
#include "hevc_dec.h"

namespace wqkhevc {

class InternalDecMTmanager;

}  // namespace wqkhevc

struct MyHevcDecoder {
  // `callbacks` has passed hevc_dec_callbacks_check.
  explicit MyHevcDecoder(const HevcDecCallbacks& callbacks);
  MyHevcDecoder(const MyHevcDecoder&) = delete;
  MyHevcDecoder& operator=(const MyHevcDecoder&) = delete;
  // Finishes the work in flight, stops the worker threads, and frees
  // everything, including the pictures and samples the caller kept.
  ~MyHevcDecoder();

  // Makes the decoder behind the facade; throws what fails. The result
  // becomes the sticky status.
  hevc_error_t init(const HevcDecSettings& settings);
  // Records a failure of open: the decoder stays stopped.
  void fail(hevc_error_t code);
  // Nonzero once the decoder has stopped for good; every call answers it.
  hevc_error_t status() const;
  // A worker thread's work after a wake-up.
  hevc_error_t runQueued();
  // Posts queued work to the worker threads, when there are any.
  void wakeWorkers(int32_t count);

  wqkhevc::BaseMemoryAllocator& objects() { return pictures.memory(); }

  HevcDecCallbacks callbacks;
  wqkhevc::PictureAllocator pictures;
  wqkhevc::SampleAllocator samples;
  wqkhevc::WklLock lock;
  tz7::Tz7MT tasks;
  wqkhevc::OwnedBy<tz7::DecCommunicator> communicator;
  wqkhevc::OwnedBy<wqkhevc::HevcDecoder> decoder;
  wqkhevc::OwnedBy<wqkhevc::InternalDecMTmanager> threads;

 private:
  std::atomic<hevc_error_t> openStatus_{HEVC_OK};
};

namespace wqkhevc {

// The worker threads of one decoder: a thread stops working for good once
// the decoder has stopped.
class InternalDecMTmanager final : public tz7_ThreadManager {
 public:
  InternalDecMTmanager(tz7::Tz7MT& tasks, BaseMemoryAllocator& allocator, MyHevcDecoder& owner)
      : tz7_ThreadManager(tasks, allocator), owner_(owner) {}

 protected:
  hevc_error_t runQueued() override { return owner_.runQueued(); }

 private:
  MyHevcDecoder& owner_;
};

// With worker threads, queued work wakes them instead of being announced.
class MyHevcDecoderCommunicator final : public tz7::DecCommunicator {
 public:
  MyHevcDecoderCommunicator(const HevcDecCallbacks& callbacks, BaseMemoryAllocator& blocks, MyHevcDecoder& owner)
      : DecCommunicator(callbacks, blocks), owner_(owner) {}

  void tasksQueued(int32_t, int32_t count) override { owner_.wakeWorkers(count); }

 private:
  MyHevcDecoder& owner_;
};

}  // namespace wqkhevc
