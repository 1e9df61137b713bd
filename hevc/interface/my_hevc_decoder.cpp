#include "hevc/interface/my_hevc_decoder.h"

using namespace wqkhevc;

namespace {

MemAllocatorCBs memoryPair(const HevcDecCallbacks& c) { return {c.mem_alloc, c.mem_free}; }

// Every picture the facade makes reaches the caller's callback with this.
constexpr int32_t kPictureAllocatorValue = 1;

}  // namespace

MyHevcDecoder::MyHevcDecoder(const HevcDecCallbacks& c)
    : callbacks(c),
      pictures(c.ctx, FrameAllocatorCBs{c.picture_alloc, c.picture_free}, memoryPair(c), kPictureAllocatorValue),
      samples(c.ctx, MsAllocatorCBs{c.sample_alloc, c.sample_grow, c.sample_free}, memoryPair(c)) {}

hevc_error_t MyHevcDecoder::init(const HevcDecSettings& s) {
  const bool workers = !s.mt.disable && s.mt.group[0].num_threads != 0;
  if (workers) {
    communicator = makeOwned<MyHevcDecoderCommunicator>(objects(), callbacks, objects(), *this);
  } else {
    communicator = makeOwned<tz7::DecCommunicator>(objects(), callbacks, objects());
  }
  tasks.init(communicator.get(), &objects(), s.mt.flags, 0);
  decoder = makeOwned<HevcDecoder>(objects(), lock, *communicator, tasks, pictures, samples);
  if (const hevc_error_t code = decoder->init(s); code != HEVC_OK || !workers) return code;
  threads = makeOwned<InternalDecMTmanager>(objects(), tasks, objects(), *this);
  return threads->start(0, s.mt.group[0].num_threads, s.mt.group[0].aff_masks, s.mt.flags, &defaultThreadCreate,
                        &defaultThreadJoin, &objects());
}

void MyHevcDecoder::fail(hevc_error_t code) {
  if (decoder) {
    decoder->setStickyStatus(code);
  } else {
    openStatus_ = code;
  }
}

hevc_error_t MyHevcDecoder::status() const { return decoder ? decoder->stickyStatus() : openStatus_.load(); }

hevc_error_t MyHevcDecoder::runQueued() {
  if (const hevc_error_t code = status(); code != HEVC_OK) return code;
  return decoder->runQueuedTasks();
}

void MyHevcDecoder::wakeWorkers(int32_t count) {
  if (threads) threads->wake(count);
}

// Worker threads stop before anything they might be running goes away, and
// tasks still queued are dropped before their owners are destroyed.
MyHevcDecoder::~MyHevcDecoder() {
  try {
    if (decoder) decoder->close();
  } catch (...) {
    // Closing goes on: what is left is freed below.
  }
  if (threads) threads->stop();
  tasks.dropQueued();
  decoder.reset();
  threads.reset();
  communicator.reset();
  tasks.releaseQueue();
}
