// The slice side of one picture in flight: its per-CTU storage, the queue
// of slice items that arrive with its slice segments, and the slots whose
// slice data decoders run them in batches.
//
// How a picture's life reaches it (the picture scheduling calls these):
//   startPicture(sps, pps, waiting)  the first slice segment of a picture:
//                                    sizes the storage, marks every CTU
//                                    unclaimed. `waiting`: the picture waits
//                                    for referenced pictures, so batches run
//                                    their entropy phase only and are kept.
//   addSlice(...)                    every slice segment, in stream order.
//   dispatchSlices()                 the referenced pictures are done: kept
//                                    batches are reconstructed.
//   endPicture()                     no more slice segments will come.
// When every batch has run and endPicture was called, the completion
// callback given at construction is called once with this picture decoder
// as its worker (on whichever task thread finished last, or inside
// endPicture / dispatchSlices when nothing was left to run), and what it
// returns runs next on that thread. CTUs no slice decoded keep slice id -1
// in their owner records (PictureContext::hasMissingCtus).
//
// One PictureDecoder serves one picture at a time: the next startPicture,
// and its destruction, wait until the completion callback has been called.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "hevc/memory/allocators.h"
#include "hevc/memory/base_communicator.h"
#include "hevc/runtime/task_manager.h"
#include "hevc/slice/ctu_reconstructor.h"
#include "hevc/slice/ctu_storage.h"
#include "hevc/slice/slice_data_decoder.h"
#include "hevc/slice/slice_item.h"

namespace wqkhevc {

class PictureDecoder final : public tz7::WqkWorker {
 public:
  // `slots` slice data decoders of `lines` row contexts each. Without a
  // reconstructor factory only the entropy phase runs (syntax only).
  PictureDecoder(tz7::BaseCommunicator& communicator, tz7::Tz7MT& tasks, BaseMemoryAllocator& memory, int slots,
                 int lines, CtuReconstructorFactory* factory, WklWorkerCallback* done);
  ~PictureDecoder() override;
  int32_t run() override { return HEVC_OK; }  // driven through its slots

  hevc_error_t startPicture(const tz7_Sps& sps, const tz7_Pps& pps, bool waiting);
  // A slice segment whose header has passed activation: `nal` is the whole
  // NAL unit, slice data starts at `dataOffset`, `entryPoints` holds
  // header.num_entry_points offsets. `keepAlive` holds the bytes until
  // the entropy phase is done. -897 for a segment whose address or entry
  // points do not fit the picture (nothing of it is queued), and for the
  // dependent segments that follow a refused independent one.
  hevc_error_t addSlice(const SliceHeader& header, const tz7_Sps& sps, const tz7_Pps& pps, const uint64_t* entryPoints,
                        const uint8_t* nal, size_t size, size_t dataOffset, std::shared_ptr<const void> keepAlive);
  void dispatchSlices();
  void endPicture();

  PictureContext& picture() { return picture_; }
  // Independent slice segments taken so far in this picture: the slice id
  // the owner records of the latest one's CTUs carry, plus one.
  int32_t slices() const { return slices_; }

 private:
  struct Batch {
    std::vector<SliceItem> items;
    int32_t phases = kPhaseBoth;
  };
  // A slot: one slice data decoder and the batch it runs.
  class Slot final : public WklWorkerCallback {
   public:
    explicit Slot(PictureDecoder& owner) : owner_(owner) {}
    WklWorker* onWorkerDone(WklWorker*) override { return owner_.batchDone(*this); }

    std::unique_ptr<SliceDataDecoder> decoder;
    Batch batch;
    bool idle = true;

   private:
    PictureDecoder& owner_;
  };

  hevc_error_t queueSlice(const SliceHeader& header, const tz7_Sps& sps, const tz7_Pps& pps,
                          const uint64_t* entryPoints, const uint8_t* nal, size_t size, size_t dataOffset,
                          std::shared_ptr<const void> keepAlive);
  // Under lock_: the pending items become a batch for an idle slot (whose
  // decoder is returned, to be submitted once the lock is let go) or the
  // waiting queue.
  WklWorker* flush();
  WklWorker* place(Batch&& batch);
  WklWorker* handOver(Slot& slot, Batch&& batch);
  WklWorker* batchDone(Slot& slot);
  // Under lock_: whether the picture's slices are all decoded; true once.
  bool slicesDone();
  WklWorker* finishIfDone();

  tz7::Tz7MT& tasks_;
  CtuReconstructorFactory* factory_;
  PictureContext picture_;
  std::mutex lock_;
  std::vector<std::unique_ptr<Slot>> slots_;
  std::deque<Batch> waitingRing_;   // batches for a slot
  std::deque<Batch> deferredRing_;  // entropy done, waiting for references
  std::vector<SliceItem> pending_;
  bool waiting_ = false;
  bool allSlicesReceived_ = true;
  bool reported_ = true;

  // The slice segment that dependent segments take their fields from.
  SliceHeader independent_{};
  uint32_t independentAddress_ = 0;
  std::shared_ptr<const tz7_Sps> sps_;
  std::shared_ptr<const tz7_Pps> pps_;
  bool haveIndependent_ = false;
  int32_t slices_ = 0;
};

}  // namespace wqkhevc
