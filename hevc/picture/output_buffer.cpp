#include "hevc/picture/output_buffer.h"

#include <algorithm>
#include <cstdio>

#include "hevc/hash/hash_check.h"

namespace wqkhevc {
namespace {

constexpr hevc_error_t kSkippedNotice = 14;

}  // namespace

OutputBuffer::OutputBuffer(tz7::DecCommunicator& communicator, BaseMemoryAllocator& memory)
    : communicator_(communicator), entries_(CallbackAllocator<Entry>(memory)) {
  // Room for a full reference buffer and its waiting pictures: growing it
  // later is possible but never needed by a stream within the limits.
  entries_.reserve(2 * kDpbCapacity);
}

OutputBuffer::~OutputBuffer() {
  if (skipped_ > 0) {
    char text[96];
    std::snprintf(text, sizeof text,
                  forceOutput_ ? "\n[ReorderBuffer]: ***NOTE***: Number of forced to out frames: %d\n"
                               : "\n[ReorderBuffer]: ***NOTE***: Number of skipped frames: %d\n",
                  skipped_);
    communicator_.notify(HEVC_OK, text);
  }
}

void OutputBuffer::setLimits(OutputLimits limits) {
  // A picture in the reference buffer, one being decoded and the ones
  // waiting: a stream may claim more, the decoder cannot hold more.
  limits.pictures = std::clamp(limits.pictures, 1, kDpbCapacity - 1);
  limits.reorder = std::clamp(limits.reorder, 0, limits.pictures);
  limits.latency = std::max(limits.latency, 0);
  limits_ = limits;
}

void OutputBuffer::enterRecovery(int32_t pocCount) {
  recovery_ = true;
  recoveryBaseKnown_ = false;
  recoveryPocCount_ = pocCount;
}

void OutputBuffer::add(SharedPicture picture) {
  ReferencePicture& r = *picture;
  tz7_RecPictureInfo& info = r.info();
  setLimits(r.outputLimits);
  if (hashCheck_) {
    checkPictureHash(r.sei(), *r.picture(), info, communicator_);
  } else if (info.status == HEVC_OK) {
    info.status = HEVC_PICTURE_HASH_OFF;
  }
  if (r.noOutputOfPriorPics) {
    drain(true);
  } else if (info.idr || r.bla) {
    drain(false);
  }
  if (recovery_ && !recoveryBaseKnown_) {
    recoveryBase_ = r.poc();
    recoveryBaseKnown_ = true;
  }

  const bool counted = info.output_flag != 0;
  if (counted) {
    for (Entry& entry : entries_) entry.latency += entry.waiting;
  }
  const auto after = std::upper_bound(entries_.begin(), entries_.end(), r.poc(),
                                      [](int32_t poc, const Entry& e) { return poc < e.picture->poc(); });
  // `picture` keeps r alive to the end, even when bumping drops it here.
  Entry& added = *entries_.insert(after, Entry{picture, counted, 0});
  if (recovery_) {
    if (int64_t{r.poc()} < int64_t{recoveryBase_} + recoveryPocCount_) {
      // Before the recovery point: shown as it comes, kept while referenced.
      if (added.waiting) output(r, false);
      added.waiting = false;
    } else {
      recovery_ = false;
    }
  }

  // Pictures the reference buffer still held right after r was added.
  const ReferencePicture::Snapshot held = r.snapshot();
  for (Entry& entry : entries_) entry.picture->stillReferenced = held.holds(entry.picture->poc());
  std::erase_if(entries_, [](const Entry& e) { return !e.waiting && !e.picture->stillReferenced; });
  bump();
  if (info.end_of_bitstream || r.flush) drain(false);
}

void OutputBuffer::bump() {
  const auto waiting = [this] {
    return std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return e.waiting; });
  };
  const auto overLatency = [this] {
    return limits_.latency > 0 && std::any_of(entries_.begin(), entries_.end(), [this](const Entry& e) {
             return e.waiting && e.latency >= limits_.latency;
           });
  };
  for (size_t i = 0; i < entries_.size();) {
    Entry& entry = entries_[i];
    const bool due = waiting() > limits_.reorder || static_cast<int32_t>(entries_.size()) > limits_.pictures ||
                     overLatency();
    if (!due) break;
    if (!entry.waiting) {
      ++i;
      continue;
    }
    output(*entry.picture, false);
    entry.waiting = false;
    if (entry.picture->stillReferenced) {
      ++i;
    } else {
      entries_.erase(entries_.begin() + static_cast<ptrdiff_t>(i));
    }
  }
}

void OutputBuffer::drain(bool dropOutput) {
  for (Entry& entry : entries_) {
    ReferencePicture& picture = *entry.picture;
    if (dropOutput) entry.waiting = false;
    if (entry.waiting) {
      output(picture, false);
    } else if (!picture.outputDone) {
      ++skipped_;
      if (forceOutput_) {
        output(picture, true);
      } else {
        char text[64];
        std::snprintf(text, sizeof text, "***WARNING***: Frame with POC %d is skipped\n", picture.poc());
        communicator_.notify(kSkippedNotice, text);
      }
    }
  }
  entries_.clear();
}

void OutputBuffer::output(ReferencePicture& picture, bool forced) {
  if (!forced && picture.info().output_flag == 0) return;
  picture.outputDone = true;
  if (!communicator_.pictures.hasCallback()) return;
  // The user reads the picture's own parameter sets until releasing it.
  const tz7_Picture* key = picture.picture().get();
  communicator_.vps.insert(key, picture.vps());
  communicator_.sps.insert(key, picture.sps());
  communicator_.pps.insert(key, picture.pps());
  if (picture.ctuExport) communicator_.ctuExports.insert(key, picture.ctuExport);
  communicator_.pictures.send(picture.picture(), picture.info());
}

}  // namespace wqkhevc
