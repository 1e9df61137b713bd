/*
 * Runs deblocking and SAO for a picture as wavefronts of tasks over its CTU rows. startPicture
 * sizes the shared state, addSlice records each slice and which stages are wanted, and the two
 * submit methods store the planes and CTU records before starting the tasks that read them.
 * Because both submissions overwrite the same members, one must not be made while the steps of
 * another are still running. SAO takes deblocked samples as input, so it follows deblocking.
 */
#include "hevc/filters/loop_filter_stage.h"

#include <algorithm>
#include <mutex>

namespace wqkhevc {
namespace {

// Labels of the line tasks.
constexpr int32_t kDeblockingTaskType = 6;
constexpr int32_t kSaoTaskType = 1;

// Motion for CTUs when the picture keeps none: no PU of an intra picture
// reads it, and a damaged record that claims inter reads zeros.
const PuMotionVectors kNoMotion[kMaxPusPerCtu] = {};

}  // namespace

PicturePlanes planesOf(const tz7_Picture& picture) {
  PicturePlanes planes;
  const int count = picture.chroma_format == 0 ? 1 : 3;
  for (int c = 0; c < count; ++c) {
    planes.samples[c] = picture.plane[c];
    planes.stride[c] = picture.stride[c];
  }
  // One flag covers all planes, so 8-bit handling needs one-byte samples in luma and chroma;
  // chroma_bytes is ignored for monochrome.
  planes.eightBit = picture.luma_bytes == 1 && (count == 1 || picture.chroma_bytes == 1);
  return planes;
}

LoopFilterStage::LoopFilterStage(tz7::Tz7MT& tasks, int lines)
    : tasks_(tasks), lines_(std::max(lines, 1)), deblocking_(tasks, lines_, kDeblockingTaskType, "dec_debl") {
  for (int p = 0; p < 3; ++p) {
    saoPlanes_[p] = std::make_unique<RowWavefront>(tasks, lines_, kSaoTaskType, "sao_dec");
    saoRows_[p] = std::make_unique<SaoRows>(*this, p);
  }
}

void LoopFilterStage::startPicture(const LoopFilterPicture& picture) {
  // Copied first, because the filter built below keeps a reference to this member and the buffer
  // sizes are derived from it.
  picture_ = picture;
  slices_.clear();
  deblocks_ = saoLuma_ = saoChroma_ = false;
  strengthRows_.resize(picture_);
  strengths_.clear();
  strengths_.reserve(static_cast<size_t>(lines_));
  // One strength object per line, so that rows running at once do not share one; runStep picks it
  // by `line`.
  for (int i = 0; i < lines_; ++i) strengths_.emplace_back(picture_, slices_, strengthRows_);
  filter_.emplace(picture_);
  const size_t count = static_cast<size_t>(picture_.ctbCount());
  records_.resize(count);
  // This buffer only grows. A smaller picture reuses the larger allocation, and its old contents
  // are not cleared here.
  if (saoParamsCount_ < count) {
    saoParams_ = std::make_unique<SaoCtuParams[][3]>(count);
    saoParamsCount_ = count;
  }
  sao_.clear();
  for (int p = 0; p < picture_.planes(); ++p) {
    sao_.emplace_back(picture_, slices_, p);
    saoLines_[p].resize(static_cast<size_t>(lines_));
  }
}

void LoopFilterStage::addSlice(int sliceId, const LoopFilterSlice& entry) {
  slices_.set(sliceId, entry);
  // Each CTU follows its own slice's switches; the stages run when any
  // slice asks for them.
  deblocks_ |= !entry.deblockingDisabled;
  saoLuma_ |= entry.saoLuma;
  saoChroma_ |= entry.saoChroma;
}

void LoopFilterStage::DeblockingRows::runStep(int line, int x, int y) {
  LoopFilterStage& s = stage_;
  const int columns = s.picture_.ctbColumns;
  // Strengths run one CTU ahead of the filter, because filtering CTU x - 1 needs the record of CTU
  // x for their common border. With 3 columns, step 0 only computes, steps 1 and 2 do both, and
  // step 3 only filters CTU 2.
  if (x < columns) {
    const size_t index = static_cast<size_t>(y) * columns + x;
    const PuMotionVectors* motion =
        s.ctus_.motion != nullptr ? reinterpret_cast<const PuMotionVectors*>(s.ctus_.motion + index * s.ctus_.motionStride)
                                  : kNoMotion;
    const StrengthInputs in{s.ctus_.syntax + index, motion, s.ctus_.owners};
    s.strengths_[line].compute(in, x, y, s.records_[index]);
  }
  if (x > 0) s.filter_->filterCtu(s.planes_, s.records_.data(), x - 1, y);
}

void LoopFilterStage::SaoRows::runStep(int line, int x, int y) {
  LoopFilterStage& s = stage_;
  const SaoPictureRecords records{s.ctus_.syntax, s.ctus_.owners, s.saoParams_.get()};
  s.sao_[plane_].filterCtu(s.planes_, records, s.saoLines_[plane_][line], x, y);
}

WklWorker* LoopFilterStage::PlanesDone::onWorkerDone(WklWorker* worker) {
  {
    // Planes may finish on different threads, so the count is guarded. Only the last one to finish
    // passes the worker on, and it does so after releasing the lock, so the callback does not run
    // while it is held.
    std::lock_guard guard(lock);
    if (--remaining > 0) return nullptr;
  }
  return done->onWorkerDone(worker);
}

bool LoopFilterStage::submitDeblocking(const PicturePlanes& planes, const LoopFilterCtus& ctus,
                                       WklWorkerCallback& done) {
  // On false nothing was started and `done` will not be called, so the caller has to carry on by
  // itself.
  if (!deblocks_ || picture_.ctbCount() == 0) return false;
  planes_ = planes;
  ctus_ = ctus;
  // One step more than columns: the last step filters the last CTU.
  deblocking_.start(deblockingRows_, picture_.ctbColumns + 1, picture_.ctbRows, 1, done);
  return true;
}

bool LoopFilterStage::submitSao(const PicturePlanes& planes, const LoopFilterCtus& ctus, WklWorkerCallback& done) {
  int taking[3];
  int count = 0;
  if (saoLuma_) taking[count++] = 0;
  // One slice switch covers both chroma planes, so they are taken together.
  if (saoChroma_ && picture_.chromaFormat != 0) {
    taking[count++] = 1;
    taking[count++] = 2;
  }
  if (count == 0 || picture_.ctbCount() == 0) return false;
  planes_ = planes;
  ctus_ = ctus;
  {
    // The count must be complete before the first start: a plane that finished early would
    // otherwise bring it to zero and report completion while others were still to run.
    std::lock_guard guard(planesDone_.lock);
    planesDone_.remaining = count;
    planesDone_.done = &done;
  }
  for (int i = 0; i < count; ++i) {
    const int p = taking[i];
    saoPlanes_[p]->start(*saoRows_[p], picture_.ctbColumns, picture_.ctbRows, 2, planesDone_);
  }
  return true;
}

}  // namespace wqkhevc
