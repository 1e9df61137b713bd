/*
 * Runs a batch as chains of CTU tasks in which each finished CTU chooses what its thread does
 * next. handOver sets the batch, run prepares a phase, and the completion of a CTU goes through
 * advance, which moves that row on and wakes the row below. The row that stops last calls
 * phaseFinished, which returns this decoder for another phase or item, or calls done_. Row states
 * and the end position are shared under lock_ while rows run; preparing and finishing a phase need
 * no lock, because no row is running then.
 */
#include "hevc/slice/slice_data_decoder.h"

#include <algorithm>

#include "hevc/base/result_codes.h"

namespace wqkhevc {

SliceDataDecoder::SliceDataDecoder(tz7::BaseCommunicator& communicator, tz7::Tz7MT& tasks, PictureContext& picture,
                                   int lines, CtuReconstructorFactory* factory, WklWorkerCallback* done)
    : tz7::WqkWorker(2, "slc_data_dec", false, &starter_),
      communicator_(communicator),
      tasks_(tasks),
      picture_(picture),
      factory_(factory),
      done_(done) {
  // rowContext takes a remainder by lines(), so there has to be at least one context.
  lines = std::max(1, lines);
  for (int k = 0; k < lines; ++k) {
    entropy_.push_back(std::make_unique<LcuEntropyDecContext>(*this));
    if (factory_ != nullptr) recon_.push_back(std::make_unique<LcuDecContext>(*this));
  }
}

SliceDataDecoder::~SliceDataDecoder() = default;

void SliceDataDecoder::createWorkers(int sampleType) {
  for (auto& context : recon_) context->createWorker(*factory_, sampleType);
}

// Must not be called while a batch is running, since it replaces the item pointer and position
// that the rows read.
void SliceDataDecoder::handOver(SliceItem* items, int32_t count, int32_t phases) {
  items_ = items;
  count_ = count;
  current_ = 0;
  if (factory_ == nullptr) phases &= kPhaseEntropy;
  for (int32_t i = 0; i < count; ++i) items[i].phases = phases;
  entropyPhase_ = (phases & kPhaseEntropy) != 0;
}

int32_t SliceDataDecoder::run() {
  // Phases with nothing to run (an empty batch, a reconstruction after a
  // failed first CTU) finish here at once.
  for (;;) {
    if (current_ < count_ && (entropyPhase_ ? startEntropy() : startReconstruction())) return HEVC_OK;
    WklWorker* next = phaseFinished(entropyPhase_);
    // Getting this decoder back means another phase or item, or a new batch that the done_
    // callback has just handed over; the loop prepares it directly instead of submitting a task
    // that is still running.
    if (next == this) continue;
    starter_.first_ = next;
    return HEVC_OK;
  }
}

RowContext& SliceDataDecoder::rowContext(int k, bool entropy) {
  // k counts rows from the item's first row. With 4 lines, active_ 3 and base_ 2, rows 0, 1 and 2
  // use contexts 2, 3 and 0, and row 3 is back at context 2.
  const int index = (base_ + k % active_) % lines();
  return entropy ? static_cast<RowContext&>(*entropy_[index]) : static_cast<RowContext&>(*recon_[index]);
}

void SliceDataDecoder::setCursor(RowContext& context, uint32_t column, uint32_t row) {
  CtuCursor& c = context.cursor_;
  c.column = column;
  c.row = row;
  // A position below the picture has no storage, so only column and row are set; mayRun finds it
  // past endPos_ and the stale pointers are not used.
  if (row < picture_.heightInCtbs() && column < picture_.widthInCtbs()) {
    c.ctb = row * picture_.widthInCtbs() + column;
    c.syntax = &picture_.syntax(c.ctb);
    c.coefficients = &picture_.coefficients(c.ctb);
    c.motion = picture_.motionBlock(c.ctb);
    c.owner = &picture_.owner(c.ctb);
  }
}

bool SliceDataDecoder::startEntropy() {
  SliceItem& item = items_[current_];
  const TileBounds& tile = item.tile;
  const uint32_t columns = picture_.widthInCtbs();
  const uint32_t x0 = item.firstColumn(columns);
  const uint32_t y0 = item.firstRow(columns);
  const bool wpp = item.pps->flags & TZ7_PPS_ENTROPY_CODING_SYNC;
  const auto substreams = static_cast<uint32_t>(item.substreams.size());
  // With wavefronts the substream count limits the rows: starting in row 2 with 3 substreams, the
  // last row is 4, provided the tile reaches that far.
  const uint32_t lastRow = wpp ? std::min<uint32_t>(tile.endRow - 1, y0 + substreams - 1) : tile.endRow - 1u;
  startPos_ = CtuPosition::pack(x0, y0);
  itemEnd_ = CtuPosition::pack(tile.endColumn - 1u, lastRow);
  // The end is taken to be as late as possible and recordCtuError only ever moves it forward to an
  // earlier CTU.
  endPos_ = itemEnd_;
  finished_ = false;
  failedAtFirstCtu_ = false;
  phaseOver_ = false;
  claimed_.clear();
  // The line is grown and zeroed only when the picture is wider than before, for example to 240
  // bytes for a width of 1920; otherwise its content carries over between items.
  if (aboveLine_.size() < (picture_.width() + 7) / 8) aboveLine_.assign((picture_.width() + 7) / 8, 0);
  if (!item.continues) params_ = item.params;

  active_ = wpp ? static_cast<int>(std::min<uint32_t>(substreams, static_cast<uint32_t>(lines()))) : 1;
  // A continuing item has to start on the context that decoded the end of the item before it,
  // because that one holds the entropy state to go on from.
  base_ = item.continues ? lastEntropy_ : 0;
  const uint8_t* data = item.data;
  for (int k = 0; k < active_; ++k) {
    auto& context = static_cast<LcuEntropyDecContext&>(rowContext(k, true));
    LcuEntropyDecoder& task = context.task();
    task.setSliceId(item.sliceId);
    task.setTileId(item.tileIndex);
    EntropyDecoder& decoder = task.decoder();
    decoder.setAboveLine(aboveLine_.data(), aboveLine_.size());
    context.completed = 0;
    if (k == 0) {
      // The item's first row: its own substream from its first CTU.
      context.bindSubstream(data + item.substreams[0].begin, data + item.substreams[0].end);
      if (item.continues) {
        const uint32_t tileWidth = tile.endColumn - tile.firstColumn;
        // The CTU's raster index within the tile: in a tile 5 wide starting at column 4, column 7
        // two rows down gives 2 * 5 + 3 = 13.
        const auto index = static_cast<int32_t>((y0 - tile.firstRow) * tileWidth + x0 - tile.firstColumn);
        decoder.sbac().startSubstream(index, item.header.slice_qp, true);
      } else {
        decoder.startSlice(params_, &context.reader());
      }
      setCursor(context, x0, y0);
      // Columns left of the start count as done, or the row below would wait for CTUs that this
      // item does not contain.
      context.completed = x0 - tile.firstColumn;
      context.state = RowState::running;
    } else {
      // Rows below take their substream and contexts when they start.
      decoder.startSlice(params_, &context.reader());
      setCursor(context, tile.firstColumn, y0 + static_cast<uint32_t>(k));
      // A context without a row starts out stopped, since the phase ends only when all contexts
      // have stopped.
      context.state = y0 + static_cast<uint32_t>(k) <= lastRow ? RowState::waiting : RowState::stopped;
    }
  }
  starter_.first_ = &static_cast<LcuEntropyDecContext&>(rowContext(0, true)).task();
  return true;
}

bool SliceDataDecoder::startReconstruction() {
  SliceItem& item = items_[current_];
  // When the entropy phase ran in an earlier hand-over, these members describe some other item, so
  // the values that phaseFinished saved in this one are loaded. In a batch with both phases they
  // are still current.
  if (!(item.phases & kPhaseEntropy)) {
    const uint32_t columns = picture_.widthInCtbs();
    startPos_ = CtuPosition::pack(item.firstColumn(columns), item.firstRow(columns));
    endPos_ = item.endPosition;
    failedAtFirstCtu_ = item.failedAtFirstCtu;
  }
  if (failedAtFirstCtu_) return false;
  const TileBounds& tile = item.tile;
  const uint32_t x0 = CtuPosition::column(startPos_);
  const uint32_t y0 = CtuPosition::row(startPos_);
  // Rows run side by side here even without wavefronts, since the syntax is already stored: rows 2
  // to 6 make 5 rows, which 4 lines share as a ring.
  const uint32_t rows = CtuPosition::row(endPos_) - y0 + 1;
  active_ = static_cast<int>(std::min<uint32_t>(rows, static_cast<uint32_t>(lines())));
  base_ = 0;
  finished_ = true;
  phaseOver_ = false;
  // Grown only, so what the rows left there carries over between items.
  const size_t lineBytes = factory_->lineBytes(picture_.width());
  if (reconLine_.size() < lineBytes) reconLine_.resize(lineBytes, 0);
  const ReconSlice slice{&item.header,    item.sliceAddress, item.sps.get(), item.pps.get(), tile.firstColumn,
                         tile.firstRow,    tile.endColumn,    reconLine_.data(), lineBytes};
  for (int k = 0; k < active_; ++k) {
    RowContext& context = rowContext(k, false);
    static_cast<LcuDecContext&>(context).task().reconstructor->startSlice(slice);
    setCursor(context, k == 0 ? x0 : tile.firstColumn, y0 + static_cast<uint32_t>(k));
    context.completed = k == 0 ? x0 - tile.firstColumn : 0;
    context.state = k == 0 ? RowState::running : RowState::waiting;
  }
  starter_.first_ = &static_cast<LcuDecContext&>(rowContext(0, false)).task();
  return true;
}

void SliceDataDecoder::recordCtuError(uint32_t position, bool failed) {
  if (failed) {
    // No CTU of the item comes before the first one, so the end stays on it and the flag says that
    // not even this one is valid.
    if (position == startPos_) {
      failedAtFirstCtu_ = true;
    } else {
      const TileBounds& tile = items_[current_].tile;
      const uint32_t column = CtuPosition::column(position);
      const uint32_t row = CtuPosition::row(position);
      // The previous CTU in the tile may be at the end of the row above: in a tile of columns 4 to
      // 8, a failure at column 4 of row 3 moves the end to column 8 of row 2.
      position = column > tile.firstColumn ? CtuPosition::pack(column - 1, row)
                                           : CtuPosition::pack(tile.endColumn - 1u, row - 1);
    }
  }
  finished_ = true;
  // Rows run in parallel, so a lower row may report an end first; the earliest one wins.
  if (!CtuPosition::before(endPos_, position)) endPos_ = position;
}

// Decides, under lock_, whether the CTU at the context's cursor can run: it must not lie past the
// known end, and the row above must be far enough ahead.
bool SliceDataDecoder::mayRun(const RowContext& context, bool entropy) const {
  const CtuCursor& c = context.cursor();
  const uint32_t position = CtuPosition::pack(c.column, c.row);
  if (CtuPosition::before(endPos_, position) || (failedAtFirstCtu_ && entropy)) return false;
  const uint32_t y0 = CtuPosition::row(startPos_);
  if (c.row == y0 || active_ == 1) return true;
  const int k = static_cast<int>(c.row - y0);
  const RowContext& above = const_cast<SliceDataDecoder*>(this)->rowContext(k - 1, entropy);
  if (above.cursor().row >= c.row) return true;  // it finished the row above
  if (above.cursor().row + 1 < c.row) return false;
  const TileBounds& tile = items_[current_].tile;
  const uint32_t width = tile.endColumn - tile.firstColumn;
  // Two CTUs more than this one's offset must be done above: offset 3 needs 5. At the right edge
  // of a tile 10 wide the limit is 10, which shows as the row above having moved its cursor on,
  // since advance resets completed at the row's end.
  return above.completed >= std::min(c.column - tile.firstColumn + 2, width);
}

void SliceDataDecoder::startRow(LcuEntropyDecContext& context) {
  const SliceItem& item = items_[current_];
  const uint32_t y0 = CtuPosition::row(startPos_);
  const int k = static_cast<int>(context.cursor().row - y0);
  // k is at least 1, as resume does not call this for the item's first row, whose substream
  // startEntropy has already bound.
  const Substream& s = item.substreams[static_cast<size_t>(k)];
  context.bindSubstream(item.data + s.begin, item.data + s.end);
  if (active_ > 1) {
    // Contexts from the row above, stored after its second CTU.
    const TileBounds& tile = item.tile;
    const auto index =
        static_cast<int32_t>((context.cursor().row - tile.firstRow) * (tile.endColumn - tile.firstColumn));
    auto& above = static_cast<LcuEntropyDecContext&>(rowContext(k - 1, true));
    context.task().decoder().sbac().syncContexts(index, above.task().decoder().sbac());
  }
  // One context alone carries its own row store into the next row.
}

WklWorker* SliceDataDecoder::resume(RowContext& context, bool entropy) {
  // Marked before the task is submitted or returned, so that another row's advance cannot start
  // the same context twice.
  context.state = RowState::running;
  const SliceItem& item = items_[current_];
  // With wavefronts every CTU row of the tile is a substream of its own.
  if (entropy && (item.pps->flags & TZ7_PPS_ENTROPY_CODING_SYNC) && context.cursor().column == item.tile.firstColumn &&
      context.cursor().row != CtuPosition::row(startPos_)) {
    startRow(static_cast<LcuEntropyDecContext&>(context));
  }
  return entropy ? static_cast<WklWorker*>(&static_cast<LcuEntropyDecContext&>(context).task())
                 : static_cast<WklWorker*>(&static_cast<LcuDecContext&>(context).task());
}

// Call it once per finished CTU. The context's own next CTU is returned to stay on this thread,
// while a woken row below goes to the task queue.
WklWorker* SliceDataDecoder::advance(RowContext& context, bool entropy, bool& phaseDone) {
  const TileBounds& tile = items_[current_].tile;
  const uint32_t y0 = CtuPosition::row(startPos_);
  const CtuCursor& c = context.cursor();
  // Taken before setCursor, because c refers to the live cursor and would give the new row
  // afterwards.
  const int k = static_cast<int>(c.row - y0);
  uint32_t column = c.column + 1;
  uint32_t row = c.row;
  context.completed = column - tile.firstColumn;
  if (column == tile.endColumn) {
    // On to this context's next row: the row below counts it as done.
    column = tile.firstColumn;
    // The rows between belong to the other contexts: with 3 active, the context that finished row
    // 2 goes on with row 5.
    row += static_cast<uint32_t>(active_);
    context.completed = 0;
  }
  setCursor(context, column, row);
  context.state = RowState::stopped;

  // The row below may have waited for this CTU.
  if (active_ > 1) {
    RowContext& below = rowContext(k + 1, entropy);
    if (&below != &context && below.state == RowState::waiting && mayRun(below, entropy)) {
      tasks_.submit(resume(below, entropy));
    }
  }
  WklWorker* next = nullptr;
  if (!CtuPosition::before(endPos_, CtuPosition::pack(column, row))) {
    if (mayRun(context, entropy)) {
      next = resume(context, entropy);
    } else {
      // The row above will wake it from its own advance, once it is far enough ahead.
      context.state = RowState::waiting;
    }
  }
  bool allStopped = true;
  for (int i = 0; i < active_; ++i) {
    RowContext& other = rowContext(i, entropy);
    const uint32_t at = CtuPosition::pack(other.cursor().column, other.cursor().row);
    // The end may have moved up since these rows began to wait. Nobody would wake them any more,
    // so they are stopped here or the phase would never finish.
    if (other.state == RowState::waiting && (CtuPosition::before(endPos_, at) || (entropy && failedAtFirstCtu_))) {
      other.state = RowState::stopped;
    }
    if (other.state != RowState::stopped) allStopped = false;
  }
  if (allStopped && !phaseOver_) {
    phaseOver_ = true;
    phaseDone = true;
  }
  return next;
}

WklWorker* SliceDataDecoder::entropyCtuDone(LcuEntropyDecContext& context) {
  LcuEntropyDecoder& task = context.task();
  hevc_error_t error = task.error();
  bool phaseDone = false;
  WklWorker* next = nullptr;
  {
    std::lock_guard guard(lock_);
    const CtuCursor& c = context.cursor();
    const uint32_t position = CtuPosition::pack(c.column, c.row);
    if (error != HEVC_OK) {
      recordCtuError(position, true);
    } else {
      // Remembered so that phaseFinished can release the CTU if the slice turns out to end before
      // it.
      claimed_.push_back(c.ctb);
      if (task.endOfSlice()) {
        recordCtuError(position, false);
      } else if (position == itemEnd_) {
        // Reaching the last possible CTU without an end flag is normal when the segment goes on in
        // another tile, and an error in its last item.
        if (items_[current_].lastOfSegment) {
          // The slice's data ran out without end_of_slice_segment_flag.
          picture_.clearCoefficients(c.ctb);  // while still owned
          {
            std::lock_guard owners(picture_.ownerLock());
            c.owner->sliceId = -1;
          }
          // The value only triggers the notice below, which carries -897 whatever the error was.
          error = 1;
          recordCtuError(position, true);
        } else {
          recordCtuError(position, false);  // the slice goes on in the next tile
        }
      }
    }
  }
  // The notice goes out while this row still runs: once every row has
  // stopped, the picture may be finished and its owner gone on to read what
  // was noticed, and a late notice would race with it.
  if (error != HEVC_OK) communicator_.notify(-897, hevc_error_text(-897));
  {
    std::lock_guard guard(lock_);
    next = advance(context, true, phaseDone);
  }
  if (phaseDone) return phaseFinished(true);
  return next;
}

WklWorker* SliceDataDecoder::reconCtuDone(LcuDecContext& context) {
  // A reconstruction error is reported but does not move the end, so the remaining CTUs are still
  // reconstructed.
  const hevc_error_t error = context.task().error();
  // Before the row may stop, as for the entropy rows.
  if (error != HEVC_OK) communicator_.notify(error, hevc_error_text(error));
  bool phaseDone = false;
  WklWorker* next = nullptr;
  {
    std::lock_guard guard(lock_);
    next = advance(context, false, phaseDone);
  }
  if (phaseDone) return phaseFinished(false);
  return next;
}

WklWorker* SliceDataDecoder::phaseFinished(bool entropy) {
  if (current_ < count_) {
    SliceItem& item = items_[current_];
    if (entropy) {
      // Saved for a reconstruction that may come in a later hand-over, after other items have
      // overwritten the members.
      item.endPosition = endPos_;
      item.failedAtFirstCtu = failedAtFirstCtu_;
      // CTUs that rows below decoded past the slice's end belong to no one.
      {
        std::lock_guard owners(picture_.ownerLock());
        for (uint32_t ctb : claimed_) {
          const uint32_t at = CtuPosition::pack(ctb % picture_.widthInCtbs(), ctb / picture_.widthInCtbs());
          // The id is compared because a CTU may no longer carry this slice's id, such as one
          // released in entropyCtuDone; its record and coefficients are then left alone.
          if ((failedAtFirstCtu_ || CtuPosition::before(endPos_, at)) && picture_.owner(ctb).sliceId == item.sliceId) {
            picture_.owner(ctb).sliceId = -1;
            picture_.clearCoefficients(ctb);
          }
        }
      }
      const int rows = static_cast<int>(CtuPosition::row(endPos_) - CtuPosition::row(startPos_));
      // Finds the context that holds the state at the slice data's end: with base_ 0, 3 active
      // contexts and an end 4 rows below the start, that is context 1.
      lastEntropy_ = (base_ + rows % active_) % lines();
      if ((item.phases & kPhaseReconstruction) && factory_ != nullptr) {
        entropyPhase_ = false;
        // current_ is not advanced, so the next run prepares the reconstruction of this same item
        // before the entropy phase of the following one.
        return this;
      }
    }
    if (++current_ < count_) {
      entropyPhase_ = (items_[current_].phases & kPhaseEntropy) != 0;
      return this;
    }
  }
  // The callback may hand over a new batch to this decoder, so no member is touched after it. An
  // empty batch comes straight here.
  return done_ != nullptr ? done_->onWorkerDone(this) : nullptr;
}

}  // namespace wqkhevc
