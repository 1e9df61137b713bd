// Decodes the slice data of a batch of slice items, item after item, in
// tasks: the entropy phase (every CTU's syntax into the per-CTU storage)
// and, when the batch asks for it, the reconstruction phase over the CTUs
// the entropy phase completed. Each phase runs `lines` row contexts in a
// ring: with wavefronts row k of an item goes to context k mod lines;
// without them one entropy context walks the item's tile in tile scan.
//
// The decoder is itself a task (type 2). Its run only prepares a phase; the
// phase's first CTU task is handed back through the task's own completion,
// so that it runs on the same thread once the runtime is done with this
// task (were it queued from run, another thread could finish the whole
// phase and run this task again while the runtime still holds it). The
// batch's completion callback `done` is called by the row context that
// finishes the batch, which hands on what it returns.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "hevc/memory/base_communicator.h"
#include "hevc/runtime/task_manager.h"
#include "hevc/slice/ctu_position.h"
#include "hevc/slice/ctu_storage.h"
#include "hevc/slice/lcu_tasks.h"
#include "hevc/slice/slice_item.h"

namespace wqkhevc {

class SliceDataDecoder final : public tz7::WqkWorker {
 public:
  // `factory` may be null: then the decoder runs entropy phases only.
  SliceDataDecoder(tz7::BaseCommunicator& communicator, tz7::Tz7MT& tasks, PictureContext& picture, int lines,
                   CtuReconstructorFactory* factory, WklWorkerCallback* done);
  ~SliceDataDecoder() override;

  // Gives every reconstruction row a reconstructor for the picture's
  // sample type (1: 8-bit, 2: deeper).
  void createWorkers(int sampleType);

  // The batch to run; the items stay the caller's until the completion
  // callback has run. `phases` is the batch's: every item gets it.
  void handOver(SliceItem* items, int32_t count, int32_t phases);
  int32_t run() override;

  int lines() const { return static_cast<int>(entropy_.size()); }
  PictureContext& picture() { return picture_; }

 private:
  // Hands the runtime the first task of the phase that run prepared.
  class Starter final : public WklWorkerCallback {
   public:
    WklWorker* onWorkerDone(WklWorker*) override {
      WklWorker* first = first_;
      first_ = nullptr;
      return first;
    }
    WklWorker* first_ = nullptr;
  };

  friend class LcuEntropyDecContext;
  friend class LcuDecContext;
  friend class LcuEntropyDecoder;

  // What follows one CTU of each phase, under the lock.
  WklWorker* entropyCtuDone(LcuEntropyDecContext& context);
  WklWorker* reconCtuDone(LcuDecContext& context);
  // Start the current item's phase; false when it has nothing to run.
  bool startEntropy();
  bool startReconstruction();
  // The slice's data ends at `position`: a failing CTU (the end moves to the
  // CTU before it) or the item's last one.
  void recordCtuError(uint32_t position, bool failed);
  // Under the lock, after a context's CTU: moves it on, wakes the row below
  // and says what this context runs next (or null). Sets phaseDone when
  // every context has stopped.
  WklWorker* advance(RowContext& context, bool entropy, bool& phaseDone);
  bool mayRun(const RowContext& context, bool entropy) const;
  WklWorker* resume(RowContext& context, bool entropy);
  void startRow(LcuEntropyDecContext& context);
  void setCursor(RowContext& context, uint32_t column, uint32_t row);
  // After a phase: on to the next phase or item, or the batch is done;
  // returns the task to run next on this thread.
  WklWorker* phaseFinished(bool entropy);
  RowContext& rowContext(int k, bool entropy);

  tz7::BaseCommunicator& communicator_;
  tz7::Tz7MT& tasks_;
  PictureContext& picture_;
  CtuReconstructorFactory* factory_;
  WklWorkerCallback* done_;
  Starter starter_;
  std::mutex lock_;
  std::vector<std::unique_ptr<LcuEntropyDecContext>> entropy_;
  std::vector<std::unique_ptr<LcuDecContext>> recon_;
  std::vector<uint8_t> aboveLine_;  // the entropy rows' line
  std::vector<uint8_t> reconLine_;  // the reconstruction rows' line
  // CTUs the current item's entropy phase claimed.
  std::vector<uint32_t> claimed_;

  SliceItem* items_ = nullptr;
  int32_t count_ = 0;
  int32_t current_ = 0;
  bool entropyPhase_ = true;
  int active_ = 1;            // contexts in use in this phase
  int base_ = 0;              // the context of the item's first row
  int lastEntropy_ = 0;       // the context that decoded the last item's last row
  SliceCodingParams params_{};  // of the slice being decoded
  uint32_t startPos_ = 0;
  uint32_t itemEnd_ = 0;  // the last CTU the item may reach
  uint32_t endPos_ = 0;   // the last CTU of the slice data, as far as known
  bool finished_ = false;
  bool failedAtFirstCtu_ = false;
  bool phaseOver_ = false;
};

}  // namespace wqkhevc
