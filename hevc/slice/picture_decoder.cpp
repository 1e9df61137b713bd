/*
 * Cuts the slice segments of a picture into items of one tile each, gathers them into batches and
 * runs the batches on a fixed set of slots. addSlice puts items into pending_, flush turns them
 * into a batch, place finds an idle slot or queues the batch, and batchDone, called when a slot's
 * decoder is finished, gives that slot its next work. The queues, slot states and progress flags
 * change under lock_, but the fields kept from the last independent segment do not, so addSlice
 * calls must come one after another, between startPicture and endPicture.
 */
#include "hevc/slice/picture_decoder.h"

#include <algorithm>

#include "hevc/base/exceptions.h"
#include "hevc/syntax/tile_layout.h"

namespace wqkhevc {

PictureDecoder::PictureDecoder(tz7::BaseCommunicator& communicator, tz7::Tz7MT& tasks, BaseMemoryAllocator& memory,
                               int slots, int lines, CtuReconstructorFactory* factory, WklWorkerCallback* done)
    : tz7::WqkWorker(3, "pic_dec", false, done),
      tasks_(tasks),
      factory_(factory),
      picture_(memory) {
  // At least one slot exists even for a count of zero or less; with none, place would queue
  // batches that nothing ever takes out.
  for (int i = 0; i < std::max(1, slots); ++i) {
    auto slot = std::make_unique<Slot>(*this);
    slot->decoder = std::make_unique<SliceDataDecoder>(communicator, tasks, picture_, lines, factory, slot.get());
    slots_.push_back(std::move(slot));
  }
}

PictureDecoder::~PictureDecoder() = default;

hevc_error_t PictureDecoder::startPicture(const tz7_Sps& sps, const tz7_Pps&, bool waiting) {
  std::lock_guard guard(lock_);
  // A refused geometry returns before the flags below are reset, so the picture does not count as
  // started and no completion is reported for it.
  if (const hevc_error_t code = picture_.geometry(sps.width, sps.height, sps.log2_ctb, sps.chroma_format_idc);
      code != HEVC_OK) {
    return code;
  }
  if (factory_ != nullptr) {
    // Pictures deeper than 8 bits in any plane hold 16-bit samples in all.
    const bool deep = sps.bit_depth_luma > 8 || (sps.chroma_format_idc != 0 && sps.bit_depth_chroma > 8);
    for (auto& slot : slots_) slot->decoder->createWorkers(deep ? 2 : 1);
  } else {
    // Nothing consumes the coefficients when only the syntax is decoded.
    picture_.clearAllCoefficients();
  }
  waiting_ = waiting;
  allSlicesReceived_ = false;
  reported_ = false;
  haveIndependent_ = false;
  slices_ = 0;
  pending_.clear();
  return HEVC_OK;
}

hevc_error_t PictureDecoder::addSlice(const SliceHeader& header, const tz7_Sps& sps, const tz7_Pps& pps,
                                      const uint64_t* entryPoints, const uint8_t* nal, size_t size, size_t dataOffset,
                                      std::shared_ptr<const void> keepAlive) {
  const hevc_error_t code = queueSlice(header, sps, pps, entryPoints, nal, size, dataOffset, std::move(keepAlive));
  // The dependent segments of a refused slice segment would take the fields
  // of the one before it: they are refused with it.
  if (code != HEVC_OK && !(header.flags & TZ7_SLICE_DEPENDENT)) haveIndependent_ = false;
  return code;
}

hevc_error_t PictureDecoder::queueSlice(const SliceHeader& header, const tz7_Sps& sps, const tz7_Pps& pps,
                                        const uint64_t* entryPoints, const uint8_t* nal, size_t size,
                                        size_t dataOffset, std::shared_ptr<const void> keepAlive) {
  const hevc_error_t corrupt = CorruptedBitstreamExpt().code();
  const uint32_t columns = picture_.widthInCtbs();
  const bool dependent = header.flags & TZ7_SLICE_DEPENDENT;
  // The data offset has to lie inside the unit, because the subtraction in the loop below relies
  // on the previous start being less than size.
  if (header.segment_address >= picture_.ctbCount() || dataOffset >= size || (dependent && !haveIndependent_)) {
    return corrupt;
  }
  // Where each substream starts: entry points count the NAL unit's bytes,
  // and every substream holds at least one.
  const size_t substreams = size_t{header.num_entry_points} + 1;
  std::vector<size_t> starts(substreams);
  starts[0] = dataOffset;
  for (size_t i = 1; i < substreams; ++i) {
    const uint64_t offset = entryPoints[i - 1];
    // Comparing by subtraction keeps a huge 64-bit offset from wrapping the sum. With size 100 and
    // data at 10, offsets 30 and 59 give starts 10, 40 and 99; a second offset of 60 would reach
    // the end and is refused.
    if (offset == 0 || offset >= size - starts[i - 1]) return corrupt;
    starts[i] = starts[i - 1] + static_cast<size_t>(offset);
  }

  std::vector<SliceItem> items;
  try {
    if (!dependent) {
      independent_ = header;
      independentAddress_ = header.segment_address;
      // The items share these copies of the parameter sets, so they stay valid while tasks run,
      // whatever the caller does with its own.
      sps_ = std::make_shared<const tz7_Sps>(sps);
      pps_ = std::make_shared<const tz7_Pps>(pps);
      haveIndependent_ = true;
      ++slices_;
    }
    // A dependent segment inherits the independent one's fields, and only the entry point count,
    // the dependent flag and, per item, the address are its own.
    SliceHeader fields = independent_;
    fields.num_entry_points = header.num_entry_points;
    fields.flags = (independent_.flags & ~uint32_t{TZ7_SLICE_DEPENDENT}) | (header.flags & TZ7_SLICE_DEPENDENT);
    const TileLayout layout = TileLayout::of(*pps_, *sps_);
    const bool wpp = pps_->flags & TZ7_PPS_ENTROPY_CODING_SYNC;
    uint32_t address = header.segment_address;
    int tileIndex = layout.tileIndexAt(address);
    // A segment over several tiles becomes one item per tile; with
    // wavefronts each CTU row of a tile is a substream of its own.
    for (size_t next = 0; next < substreams;) {
      const TileBounds tile = layout.tileBounds(tileIndex);
      // With 10 columns, a tile ending before row 4 and address 10, the segment starts in row 1
      // and 3 rows remain: of 5 substreams this item takes 3 and the next tile's item 2.
      const size_t rows = wpp ? tile.endRow - address / columns : 1;
      const size_t take = std::min(rows, substreams - next);
      SliceItem item;
      item.header = fields;
      item.header.segment_address = address;
      item.sps = sps_;
      item.pps = pps_;
      // Only the first item of a dependent segment can continue earlier decoding, and not at a
      // tile start. Such an item gets no params, since the decoder still holds those of its slice.
      item.continues = dependent && items.empty() && !layout.isTileStart(address);
      item.lastOfSegment = next + take == substreams;
      // The mask keeps the id from turning negative, so it cannot be mistaken for the -1 of an
      // unclaimed CTU; after 32768 slices it starts again at 0.
      item.sliceId = static_cast<int16_t>((slices_ - 1) & 0x7fff);
      item.sliceAddress = independentAddress_;
      item.tileIndex = static_cast<int16_t>(tileIndex);
      item.tile = tile;
      if (!item.continues) item.params = SliceCodingParams::fill(*sps_, *pps_, item.header, tile, address);
      item.data = nal;
      item.size = size;
      item.keepAlive = keepAlive;
      for (size_t j = next; j < next + take; ++j) {
        item.substreams.push_back({starts[j], j + 1 < substreams ? starts[j + 1] : size});
      }
      items.push_back(std::move(item));
      next += take;
      if (next == substreams) break;
      if (++tileIndex >= layout.tiles()) return corrupt;  // more entry points than tiles and rows
      address = static_cast<uint32_t>(layout.tileBounds(tileIndex).firstCtb);
    }
  } catch (const WqkHevcException& e) {
    return e.code();
  }

  std::vector<WklWorker*> start;
  {
    std::lock_guard guard(lock_);
    // Nothing is queued until the whole segment has been checked, so an early return above leaves
    // no part of it behind.
    for (SliceItem& item : items) {
      // An item that continues the one before it runs right after it, in
      // the same batch; any other starts a batch of its own.
      if (!item.continues) {
        // The newest batch stays in pending_, as a later segment may still continue it; the next
        // item that does not, or endPicture, sends it off.
        if (WklWorker* decoder = flush()) start.push_back(decoder);
      }
      pending_.push_back(std::move(item));
    }
  }
  for (WklWorker* decoder : start) tasks_.submit(decoder);
  return HEVC_OK;
}

WklWorker* PictureDecoder::flush() {
  if (pending_.empty()) return nullptr;
  Batch batch;
  batch.items = std::move(pending_);
  // A moved-from vector is only promised to be valid, not empty, and slicesDone relies on empty.
  pending_.clear();
  batch.phases = waiting_ ? kPhaseEntropy : kPhaseBoth;
  return place(std::move(batch));
}

WklWorker* PictureDecoder::place(Batch&& batch) {
  for (auto& slot : slots_) {
    if (slot->idle) return handOver(*slot, std::move(batch));
  }
  waitingRing_.push_back(std::move(batch));
  return nullptr;
}

WklWorker* PictureDecoder::handOver(Slot& slot, Batch&& batch) {
  // The batch has to be in the slot before the decoder gets it, because the decoder keeps a
  // pointer into the slot's item vector.
  slot.batch = std::move(batch);
  slot.idle = false;
  slot.decoder->handOver(slot.batch.items.data(), static_cast<int32_t>(slot.batch.items.size()), slot.batch.phases);
  return slot.decoder.get();
}

// A batch can be in pending_, in one of the two queues or in a busy slot, so all of them are
// checked. Setting reported_ under the same lock lets just one thread see true.
bool PictureDecoder::slicesDone() {
  if (reported_ || !allSlicesReceived_ || waiting_ || !pending_.empty() || !waitingRing_.empty() ||
      !deferredRing_.empty()) {
    return false;
  }
  for (auto& slot : slots_) {
    if (!slot->idle) return false;
  }
  reported_ = true;
  return true;
}

WklWorker* PictureDecoder::finishIfDone() {
  bool done;
  {
    std::lock_guard guard(lock_);
    done = slicesDone();
  }
  // The callback runs without lock_, so it may call back into this object, for instance to start
  // the next picture, without a deadlock.
  return done && callback() != nullptr ? callback()->onWorkerDone(this) : nullptr;
}

WklWorker* PictureDecoder::batchDone(Slot& slot) {
  WklWorker* next = nullptr;
  bool done = false;
  {
    std::lock_guard guard(lock_);
    if (slot.batch.phases == kPhaseEntropy) {
      // The syntax now lives in the per-CTU storage.
      for (SliceItem& item : slot.batch.items) item.keepAlive.reset();
      if (factory_ != nullptr) {
        Batch batch = std::move(slot.batch);
        batch.phases = kPhaseReconstruction;
        // waiting_ is read again here because dispatchSlices may have run during the entropy
        // phase; then the batch goes straight on to reconstruction in the same slot.
        if (waiting_) {
          deferredRing_.push_back(std::move(batch));
        } else {
          next = handOver(slot, std::move(batch));
        }
      }
    }
    if (next == nullptr) {
      // Dropping the items releases their parameter sets and, for a batch that ran both phases,
      // the slice bytes.
      slot.batch.items.clear();
      slot.idle = true;
      if (!waitingRing_.empty()) {
        Batch batch = std::move(waitingRing_.front());
        waitingRing_.pop_front();
        next = handOver(slot, std::move(batch));
      } else {
        done = slicesDone();
      }
    }
  }
  if (done && callback() != nullptr) return callback()->onWorkerDone(this);
  return next;
}

void PictureDecoder::dispatchSlices() {
  std::vector<WklWorker*> start;
  {
    std::lock_guard guard(lock_);
    // Cleared under the lock that also covers the emptying of deferredRing_, so a batch finishing
    // its entropy phase is either moved on here or sees the new value in batchDone.
    waiting_ = false;
    while (!deferredRing_.empty()) {
      Batch batch = std::move(deferredRing_.front());
      deferredRing_.pop_front();
      if (WklWorker* decoder = place(std::move(batch))) start.push_back(decoder);
    }
  }
  for (WklWorker* decoder : start) tasks_.submit(decoder);
  if (WklWorker* next = finishIfDone()) tasks_.submit(next);
}

void PictureDecoder::endPicture() {
  WklWorker* decoder;
  {
    std::lock_guard guard(lock_);
    // Set before the last batch is submitted, so that whichever slot finishes last finds the flag
    // and reports the picture.
    allSlicesReceived_ = true;
    decoder = flush();
  }
  if (decoder != nullptr) tasks_.submit(decoder);
  if (WklWorker* next = finishIfDone()) tasks_.submit(next);
}

}  // namespace wqkhevc
