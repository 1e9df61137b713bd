// The per-CTU tasks of slice data decoding and the row contexts that chain
// them. Each CTU row that may be in flight has one context per phase; after
// each CTU its context decides, under the slice data decoder's lock, what
// runs next: the next CTU of its row, the row below (wavefronts), or
// nothing while it waits for the row above.
//
// Row gating, the same in both phases: CTU (x, y) of a tile runs only once
// the row above has completed CTU x + 1 (or its whole row), so that the
// contexts stored after the second CTU of a row and the samples above and
// above-right are there when they are read.
#pragma once

#include <cstdint>
#include <memory>

#include "hevc/entropy/entropy_decoder.h"
#include "hevc/runtime/task.h"
#include "hevc/slice/ctu_reconstructor.h"
#include "hevc/syntax/bitstream_reader.h"

namespace wqkhevc {

class SliceDataDecoder;
class RowContext;

// Decodes one CTU's syntax into its records (task type 4).
class LcuEntropyDecoder final : public tz7::WqkWorker {
 public:
  explicit LcuEntropyDecoder(RowContext* context);
  int32_t run() override;

  EntropyDecoder& decoder() { return decoder_; }
  bool endOfSlice() const { return endOfSlice_; }
  hevc_error_t error() const { return error_; }
  void setSliceId(int16_t id) { sliceId_ = id; }
  void setTileId(int16_t id) { tileId_ = id; }

 private:
  void decode();

  RowContext* context_;
  EntropyDecoder decoder_;
  bool endOfSlice_ = false;
  hevc_error_t error_ = HEVC_OK;
  int16_t sliceId_ = -1;
  int16_t tileId_ = -1;
};

// Reconstructs one CTU (task type 5) through the row's reconstructor.
class LcuDecWorker final : public tz7::WqkWorker {
 public:
  explicit LcuDecWorker(RowContext* context);
  int32_t run() override;

  std::unique_ptr<CtuReconstructor> reconstructor;
  int sampleType = 0;
  hevc_error_t error() const { return error_; }

 private:
  RowContext* context_;
  hevc_error_t error_ = HEVC_OK;
};

enum class RowState : uint8_t { stopped, waiting, running };

// What both kinds of row context share: the cursor and the gating state,
// all read and written under the slice data decoder's lock.
class RowContext : public WklWorkerCallback {
 public:
  explicit RowContext(SliceDataDecoder& owner) : owner_(owner) {}

  SliceDataDecoder& owner() { return owner_; }
  const CtuCursor& cursor() const { return cursor_; }

  // Gating state, under the owner's lock.
  RowState state = RowState::stopped;
  uint32_t completed = 0;  // CTUs of the row done, counted from the tile's first column

 protected:
  friend class SliceDataDecoder;
  SliceDataDecoder& owner_;
  CtuCursor cursor_;
};

class LcuEntropyDecContext final : public RowContext {
 public:
  explicit LcuEntropyDecContext(SliceDataDecoder& owner) : RowContext(owner), task_(this) {}

  WklWorker* onWorkerDone(WklWorker* worker) override;

  LcuEntropyDecoder& task() { return task_; }
  EntropyBsReader& reader() { return reader_; }
  // The substream this context reads now.
  const uint8_t* substreamEnd() const { return substreamEnd_; }
  void bindSubstream(const uint8_t* begin, const uint8_t* end);

 private:
  EntropyBsReader reader_;
  const uint8_t* substreamEnd_ = nullptr;
  LcuEntropyDecoder task_;
};

class LcuDecContext final : public RowContext {
 public:
  explicit LcuDecContext(SliceDataDecoder& owner) : RowContext(owner), task_(this) {}

  WklWorker* onWorkerDone(WklWorker* worker) override;
  // A reconstructor for the sample type, unless the row has one already.
  void createWorker(CtuReconstructorFactory& factory, int sampleType);

  LcuDecWorker& task() { return task_; }

 private:
  LcuDecWorker task_;
};

}  // namespace wqkhevc
