/*
 * Feeds NAL units to a picture decoder and compares what ends up in the picture's storage with a
 * separate entropy walk of the same units. put reads each header through the harness, and a first
 * slice segment closes the open picture through finish before it starts the next. Slices become
 * tasks that run inline or on worker threads; completion comes back through onWorkerDone, which
 * sets done_ under mutex_ for waitForPicture. A stub in place of reconstruction logs order
 * violations in the shared ReconLog. The caller must call finish after the last put, or the last
 * picture is not checked.
 */
#include "hevc/tests/slice_runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "hevc/memory/default_callbacks.h"
#include "hevc/slice/ctu_position.h"
#include "hevc/tests/bit_writer.h"

namespace hevc_test {

using namespace wqkhevc;

namespace {

class StubReconstructor final : public CtuReconstructor {
 public:
  explicit StubReconstructor(ReconLog& log) : log_(log) {}

  // Keeps a copy of the slice because decodeCtu needs its tile bounds. ReconLog::lineBytes returns
  // the width it is given, so the shared line has to be exactly as long as the picture is wide.
  void startSlice(const ReconSlice& slice) override {
    slice_ = slice;
    if (slice.lineBytes != log_.picture->width()) {
      std::lock_guard guard(log_.mutex);
      log_.failures.push_back("a shared line of " + std::to_string(slice.lineBytes) + " bytes");
    }
  }

  void decodeCtu(const CtuCursor& cursor) override {
    PictureContext& picture = *log_.picture;
    const uint32_t columns = picture.widthInCtbs();
    std::string failure;
    // Other slices claim their CTUs meanwhile.
    std::unique_lock owners(picture.ownerLock());
    // A sliceId of -1 marks a CTU that no slice has claimed. Later checks overwrite earlier text,
    // so one CTU logs at most one failure.
    if (cursor.owner->sliceId == -1) failure = "a CTU without syntax";
    if (log_.done[cursor.ctb].load() != 0) failure = "a CTU twice";
    // The first row of a tile has nothing above it in the tile, so the order check starts one row
    // down.
    if (cursor.row > slice_.tileFirstRow) {
      // At the tile's right edge the CTU straight above stands in. With 4 columns and a tile
      // ending at 4, the CTU at column 3, row 2 checks min(4, 3) = 3, which is index 1 * 4 + 3 =
      // 7.
      const uint32_t column = std::min(cursor.column + 1, slice_.tileEndColumn - 1);
      const uint32_t aboveRight = (cursor.row - 1) * columns + column;
      if (picture.owner(aboveRight).sliceId == cursor.owner->sliceId && log_.done[aboveRight].load() == 0) {
        failure = "before the CTU above and to the right";
      }
    }
    // The owner lock is released before the log's mutex is taken, so this method does not hold
    // both at once.
    owners.unlock();
    if (!failure.empty()) {
      std::lock_guard guard(log_.mutex);
      log_.failures.push_back(failure + " at " + std::to_string(cursor.column) + "," + std::to_string(cursor.row));
    }
    // Marked before the throw below, so the CTU that throws still counts as reconstructed.
    log_.done[cursor.ctb].store(1);
    if (static_cast<int>(cursor.ctb) == log_.throwAt) throw std::runtime_error("not a decoder exception");
  }

 private:
  ReconLog& log_;
  ReconSlice slice_{};
};

}  // namespace

std::unique_ptr<CtuReconstructor> ReconLog::create(int sampleType) {
  ++created;
  lastSampleType = sampleType;
  return std::make_unique<StubReconstructor>(*this);
}

void ReconLog::startPicture(uint32_t ctbs) {
  // Atomics can be neither copied nor moved, so the vector is replaced rather than resized; the
  // new elements start at zero. No CTU may be in progress at this point.
  done = std::vector<std::atomic<uint8_t>>(ctbs);
}

uint32_t ReconLog::reconstructed() const {
  uint32_t count = 0;
  for (const auto& d : done) count += d.load();
  return count;
}

SliceRunner::SliceRunner(RunnerOptions options)
    : options_(options), memory_(nullptr, MemAllocatorCBs{&defaultMemAlloc, &defaultMemFree}) {
  tasks_.init(this, &memory_, 3, 0);
  decoder_ = std::make_unique<PictureDecoder>(*this, tasks_, memory_, options.slots, options.lines,
                                              options.reconstruct ? &recon : nullptr, this);
  // Must be set before the first slice is queued, as the stub dereferences it in startSlice.
  recon.picture = &decoder_->picture();
  if (options.threads > 0) {
    threads_ = std::make_unique<tz7_ThreadManager>(tasks_, memory_);
    const uint64_t noMask[4] = {};
    EXPECT_EQ(threads_->start(0, options.threads, noMask, 3, &defaultThreadCreate, &defaultThreadJoin,
                              static_cast<BaseMemoryAllocator*>(&memory_)),
              HEVC_OK);
  }
}

SliceRunner::~SliceRunner() {
  // Workers stop first, while the queue, the decoder and the memory they use still exist.
  if (threads_) threads_->stop();
  tasks_.releaseQueue();
}

// May run on a worker thread. Setting done_ under the mutex keeps waitForPicture from missing the
// signal between its test and its sleep.
WklWorker* SliceRunner::onWorkerDone(WklWorker*) {
  std::lock_guard guard(mutex_);
  done_ = true;
  doneChanged_.notify_all();
  return nullptr;
}

// Without workers the tasks stay queued until runTasks is called on this thread.
void SliceRunner::tasksQueued(int32_t, int32_t count) {
  if (threads_) threads_->wake(count);
}

void SliceRunner::notify(hevc_error_t code, const char* text) {
  // The sleep comes before the lock, so it delays only this notice. If the picture completes in
  // the meantime, done_ is already set and the notice counts as late.
  if (options_.slowNotices) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::lock_guard guard(mutex_);
  if (done_) ++lateNotices;
  notices.emplace_back(code, text);
}

void SliceRunner::waitForPicture() {
  if (!threads_) {
    ASSERT_EQ(tasks_.runTasks(), HEVC_OK);
    std::lock_guard guard(mutex_);
    ASSERT_TRUE(done_) << "the picture's slices never finished";
    return;
  }
  std::unique_lock guard(mutex_);
  // The predicate covers a picture that finished before the wait and spurious wakeups; the time
  // limit turns a hang into a test failure.
  ASSERT_TRUE(doneChanged_.wait_for(guard, std::chrono::seconds(60), [&] { return done_; }))
      << "the picture's slices never finished";
}

void SliceRunner::put(const std::vector<uint8_t>& nal, const PictureCheck& onPicture) {
  if (nal.size() < 2) return;
  // The type sits in bits 1 to 6 of the first byte: 0x42 gives (0x42 >> 1) & 63 = 33, an SPS.
  const int type = (nal[0] >> 1) & 63;
  if (type >= 32 && type <= 34) {
    harness_.put(nal);
    return;
  }
  if (type > 21 || (type > 9 && type < 16)) return;
  const SliceResult r = harness_.slice(nal);
  // Only negative codes drop the unit; a positive one lets the slice through. The open picture is
  // left as it was.
  if (r.missingSets || r.code < 0) return;
  const tz7_Pps& pps = *harness_.store().ppsAt(r.header.pps_id);
  const tz7_Sps& sps = *harness_.store().spsAt(pps.sps_id);
  if (r.first) {
    // The previous picture has to be waited for before done_ is cleared and its storage is reused.
    finish(onPicture);
    {
      std::lock_guard guard(mutex_);
      done_ = false;
    }
    // On failure open_ stays false, so the remaining slices of this picture are ignored until the
    // next first segment.
    if (decoder_->startPicture(sps, pps, options_.waitForReferences) != HEVC_OK) return;
    PictureContext& picture = decoder_->picture();
    for (uint32_t i = 0; i < picture.ctbCount(); ++i) std::memset(&picture.syntax(i), 0, sizeof(CtuSyntax));
    // The stub reconstructor leaves the coefficients for the comparison.
    picture.clearAllCoefficients();
    recon.startPicture(picture.ctbCount());
    open_ = true;
  }
  if (!open_) return;
  // Queued tasks can read the bytes after put returns, so they get a shared copy whose handle
  // travels with the slice.
  auto bytes = std::make_shared<const std::vector<uint8_t>>(nal);
  const hevc_error_t code = decoder_->addSlice(r.header, sps, pps, r.entryPoints.data(), bytes->data(), bytes->size(),
                                               r.dataOffset, bytes);
  if (code != HEVC_OK) refusedSlices.push_back(code);
  if (!threads_) {
    EXPECT_EQ(tasks_.runTasks(), HEVC_OK);
  }
}

void SliceRunner::finish(const PictureCheck& onPicture) {
  if (!open_) return;
  // Cleared first, so a second call, or one with no picture open, does nothing.
  open_ = false;
  decoder_->endPicture();
  if (options_.waitForReferences) {
    // Only the entropy phase may have run so far.
    if (!threads_) {
      // Draining the queue here shows that the wait holds: whatever could run has run, yet no CTU
      // is reconstructed and the picture is not done.
      EXPECT_EQ(tasks_.runTasks(), HEVC_OK);
      EXPECT_EQ(recon.reconstructed(), 0u) << "reconstructed while waiting for references";
      std::lock_guard guard(mutex_);
      EXPECT_FALSE(done_) << "done while waiting for references";
    }
    decoder_->dispatchSlices();
  }
  waitForPicture();
  if (onPicture) onPicture(*decoder_, pictures);
  ++pictures;
}

std::string differenceBetween(const CtuSyntax& a, const CtuSyntax& b) {
  const auto* x = reinterpret_cast<const uint8_t*>(&a);
  const auto* y = reinterpret_cast<const uint8_t*>(&b);
  for (size_t i = 0; i < sizeof(CtuSyntax); ++i) {
    if (x[i] != y[i]) return "records differ at byte " + std::to_string(i);
  }
  return {};
}

void expectWalkerRecords(PictureDecoder& decoder, const EntropyWalker& walker) {
  PictureContext& picture = decoder.picture();
  ASSERT_EQ(walker.records.size(), picture.ctbCount());
  const PictureContext::SampleCounts counts =
      PictureContext::sampleCounts(picture.log2CtbSize(), picture.chromaFormat());
  const size_t lumaEntries = size_t{1} << (2 * picture.log2CtbSize());
  // The distance from the Cb offset to the Cr offset is the size of one chroma plane, whatever the
  // chroma format.
  const size_t chromaEntries = counts.crOffset - counts.cbOffset;
  int reported = 0;
  // Stops after three failing CTBs, with one message for each.
  for (uint32_t ctb = 0; ctb < picture.ctbCount() && reported < 3; ++ctb) {
    const std::string where = "CTB " + std::to_string(ctb) + ": ";
    const CtuOwner& owner = picture.owner(ctb);
    std::string failure;
    if (owner.sliceId == -1) {
      failure = "not decoded";
    } else if (std::string d = differenceBetween(picture.syntax(ctb), walker.records[ctb]); !d.empty()) {
      failure = d;
    } else if (owner.averageQpY != walker.averageQp[ctb]) {
      failure = "average QpY " + std::to_string(owner.averageQpY);
    } else {
      const CtuCoefficients& views = picture.coefficients(ctb);
      // The walker reserves three planes of 4096 entries for a CTB of any size, so CTB 2 starts at
      // entry 24576. The picture's planes may be shorter, hence the separate entry counts.
      const int16_t* expected = walker.coefficients.data() + size_t{ctb} * 3 * 4096;
      if (std::memcmp(views.luma, expected, lumaEntries * 2) != 0) failure = "luma coefficients";
      if (views.cb != nullptr && (std::memcmp(views.cb, expected + 4096, chromaEntries * 2) != 0 ||
                                  std::memcmp(views.cr, expected + 2 * 4096, chromaEntries * 2) != 0)) {
        failure = "chroma coefficients";
      }
    }
    if (!failure.empty()) {
      ADD_FAILURE() << where << failure;
      ++reported;
    }
  }
}

void expectStreamMatchesWalker(const std::vector<std::vector<uint8_t>>& units, const RunnerOptions& options) {
  // Each picture's own walk: the parameter sets so far and its slices.
  std::vector<std::vector<std::vector<uint8_t>>> pictures;
  std::vector<std::vector<uint8_t>> sets;
  for (const auto& nal : units) {
    if (nal.size() < 3) continue;
    const int type = (nal[0] >> 1) & 63;
    if (type >= 32 && type <= 34) {
      sets.push_back(nal);
    } else if (type <= 21 && (type <= 9 || type >= 16)) {
      // The top bit after the two-byte header is first_slice_segment_in_pic_flag. The new picture
      // starts with a copy of the sets seen so far, so later sets cannot change its walk.
      if (nal[2] & 0x80) {
        pictures.emplace_back(sets);
      }
      if (!pictures.empty()) pictures.back().push_back(nal);
    }
  }
  SliceRunner runner(options);
  const auto check = [&](PictureDecoder& decoder, int index) {
    SCOPED_TRACE("picture " + std::to_string(index));
    ASSERT_LT(static_cast<size_t>(index), pictures.size());
    EntropyWalker walker(true);
    for (const auto& nal : pictures[static_cast<size_t>(index)]) walker.put(nal);
    walker.finish();
    ASSERT_TRUE(walker.failures.empty()) << walker.failures.front();
    expectWalkerRecords(decoder, walker);
    EXPECT_FALSE(decoder.picture().hasMissingCtus());
    if (options.reconstruct) {
      // Has to be read inside the check, because the next startPicture resets the log.
      EXPECT_EQ(runner.recon.reconstructed(), decoder.picture().ctbCount());
    }
  };
  for (const auto& nal : units) runner.put(nal, check);
  runner.finish(check);
  // Catches pictures that never reached the check, which would otherwise pass unnoticed.
  EXPECT_EQ(runner.pictures, static_cast<int>(pictures.size()));
  for (const auto& [code, text] : runner.notices) ADD_FAILURE() << "notice " << code << ": " << text;
  for (hevc_error_t code : runner.refusedSlices) ADD_FAILURE() << "slice refused with " << code;
  for (const auto& failure : runner.recon.failures) ADD_FAILURE() << "reconstruction: " << failure;
}

}  // namespace hevc_test
