#include "hevc/decoder/hevc_decoder.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "hevc/base/exceptions.h"
#include "hevc/base/result_codes.h"

namespace wqkhevc {
namespace {

constexpr hevc_error_t kSkipNotice = 5;

struct NalUnitHeader {
  uint8_t type;
  uint8_t layerId;
  uint8_t temporalId;
};

NalUnitHeader readNalUnitHeader(const tz7_MediaSample& sample) {
  if (sample.size < 2) throw EmptyBitStreamException();
  const uint8_t* b = sample.data;
  return {static_cast<uint8_t>((b[0] >> 1) & 0x3f), static_cast<uint8_t>(((b[0] & 1) << 5) | (b[1] >> 3)),
          static_cast<uint8_t>((b[1] & 7) - 1)};
}

bool isSliceSegment(uint8_t type) { return type <= 9 || (type >= 16 && type <= 21); }

const char* sliceTypeName(uint8_t type) {
  static const char* const kNames[] = {
      "NALU TRAIL_N",  "NALU TRAIL_R",    "NALU TSA_N",     "NALU TSA_R",       "NALU STSA_N",    "NALU STSA_R",
      "NALU RADL_N",   "NALU RADL_R",     "NALU RASL_N",    "NALU RASL_R",      "Unknown NALU",   "Unknown NALU",
      "Unknown NALU",  "Unknown NALU",    "Unknown NALU",   "Unknown NALU",     "NALU BLA_W_LP",  "NALU BLA_W_RADL",
      "NALU BLA_N_LP", "NALU IDR_W_RADL", "NALU IDR_N_LP",  "NALU CRA_NUT"};
  return type < std::size(kNames) ? kNames[type] : "Unknown NALU";
}

const char* nonSliceTypeName(uint8_t type) {
  switch (type) {
    case 32: return "NALU VPS_NUT";
    case 33: return "NALU SPS_NUT";
    case 34: return "NALU PPS_NUT";
    case 35: return "NALU AUD_NUT";
    case 36: return "NALU EOS_NUT";
    case 37: return "NALU EOB_NUT";
    case 38: return "NALU FD_NUT";
    case 39: return "NALU PREFIX_SEI_NUT";
    case 40: return "NALU SUFFIX_SEI_NUT";
    default: return "Unknown NALU";
  }
}

}  // namespace

HevcDecoder::HevcDecoder(WklLock lock, tz7::DecCommunicator& communicator, tz7::Tz7MT& tasks,
                         PictureAllocator& pictures, SampleAllocator& samples)
    : HevcProcess(tasks, pictures, samples),
      lock_(std::move(lock)),
      communicator_(communicator),
      current_(nullptr, SampleHolder::deleter_type(&samples)),
      ring_(Ring::allocator_type(samples.memory())) {}

HevcDecoder::~HevcDecoder() = default;

hevc_error_t HevcDecoder::init(const HevcDecSettings& settings) {
  if (stickyStatus() != HEVC_OK) return stickyStatus();
  flags_ = settings.flags;
  window_ = (flags_ & DEC_FLAG_DEFER_DECODING) ? 0 : -1;
  ring_.reserve(settings.mt.max_frames);
  for (int i = 0; i < settings.mt.max_frames; ++i) {
    ring_.push_back(makeOwned<PictureDecContext>(samples_.memory(), *this));
  }
  return HEVC_OK;
}

hevc_error_t HevcDecoder::decode(tz7_MediaSample* sample, uintptr_t value) {
  current_.reset(sample);
  currentValue_ = value;
  hevc_error_t code;
  try {
    code = decodeNal();
  } catch (...) {
    code = currentExceptionCode(-868);
    notify(code, hevc_error_text(code));
  }
  if (code == HEVC_WARN_NO_FREE_CONTEXT) {
    current_.release();  // still the caller's, to be given again
    return code;
  }
  current_.reset();
  if (isSticky(code)) {
    setStickyStatus(code);
    return code;
  }
  return HEVC_OK;
}

hevc_error_t HevcDecoder::decodeNal() {
  if (stickyStatus() != HEVC_OK) return stickyStatus();
  const NalUnitHeader header = readNalUnitHeader(*current_);
  nalInfo_ = tz7_NalInfo{};
  nalInfo_.nal_unit_type = header.type;

  // Where an access unit starts (H.265 7.4.2.4.4): at the first parameter
  // set, prefix SEI or delimiter after the last slice segment, or else at the
  // first slice segment of a picture.
  if (isSliceSegment(header.type)) {
    if (current_->size < 3) throw EmptyBitStreamException();
    const bool firstSliceSegmentInPic = (current_->data[2] & 0x80) != 0;
    nalInfo_.access_unit_start = firstSliceSegmentInPic && !accessUnitOpen_;
    accessUnitOpen_ = false;
  } else if ((header.type >= 32 && header.type <= 34) || header.type == 39) {
    nalInfo_.access_unit_start = !accessUnitOpen_;
    accessUnitOpen_ = true;
  } else if (header.type == 35) {
    nalInfo_.access_unit_start = 1;
    accessUnitOpen_ = true;
  }

  if (isSliceSegment(header.type)) {
    char text[64];
    std::snprintf(text, sizeof text, "%s %s", "Slice:", sliceTypeName(header.type));
    notify(HEVC_OK, text);
    // No parameter set is stored yet, so no slice can be decoded.
    notify(kSkipNotice, "Skipped slice because SPS, PPS or RPS referenced not available");
  } else {
    notify(HEVC_OK, nonSliceTypeName(header.type));
    if (header.type == 36 || header.type == 37) finishPicture(header.type == 37, false);
  }
  reportUnit();
  return HEVC_OK;
}

// The user gets the unit through sample sent and keeps it until
// hevc_dec_release_sample or close.
void HevcDecoder::reportUnit() {
  if (!communicator_.samples.hasCallback()) return;
  auto shared = share(current_.release(), samples_, samples_.memory());
  communicator_.samples.send(std::move(shared), nalInfo_);
}

hevc_error_t HevcDecoder::runQueuedTasks() noexcept {
  hevc_error_t code;
  try {
    code = tasks_.runTasks();
  } catch (...) {
    code = currentExceptionCode(HEVC_ERR_GENERAL);
  }
  if (isSticky(code)) setStickyStatus(code);
  return code;
}

PictureDecContext& HevcDecoder::beginPicture() {
  std::lock_guard guard(lock_);
  currentContext_ = (currentContext_ + 1) % static_cast<int32_t>(ring_.size());
  PictureDecContext& context = *ring_[currentContext_];
  context.onWorkerDone(nullptr);
  return context;
}

void HevcDecoder::finishPicture(bool, bool) {
  std::lock_guard guard(lock_);
  if (currentContext_ < 0 || stickyStatus() != HEVC_OK) return;
  PictureDecContext& context = *ring_[currentContext_];
  if (!context.isIdle()) context.endPicture();
}

hevc_error_t HevcDecoder::flush() {
  if (stickyStatus() != HEVC_OK) return stickyStatus();
  finishPicture(false, true);
  return HEVC_OK;
}

// Without worker threads nobody else runs the queued work that frees a
// context, so this thread runs it; when the queue runs dry first, nothing is
// left that could free the context, and the wait gives up instead of
// hanging. With worker threads, they do the work and this thread sleeps.
bool HevcDecoder::waitUntilIdle(PictureDecContext& context) {
  while (!context.idleEvent().isSet()) {
    // The queue is read before the workers: a worker that took the last task
    // had entered its loop before it did.
    const bool queued = tasks_.queuedTasks() > 0;
    if (tasks_.workersRunning()) {
      context.idleEvent().wait();
      return true;
    }
    if (!queued || stickyStatus() != HEVC_OK) return context.idleEvent().isSet();
    runQueuedTasks();
  }
  return true;
}

hevc_error_t HevcDecoder::waitAll() {
  if (stickyStatus() != HEVC_OK) return stickyStatus();
  int32_t oldest, window, size;
  {
    std::lock_guard guard(lock_);
    if (currentContext_ < 0) return HEVC_OK;
    oldest = oldestNotOutput_;
    window = window_;
    size = static_cast<int32_t>(ring_.size());
  }
  const int32_t count = window < 0 ? size : std::min(window, size);
  for (int32_t i = 0; i < count; ++i) {
    PictureDecContext& context = *ring_[(oldest + i) % size];
    bool inFlight;
    {
      std::lock_guard guard(lock_);
      inFlight = context.pictureEnded() && !context.isIdle();
    }
    if (inFlight) waitUntilIdle(context);
  }
  return HEVC_OK;
}

hevc_error_t HevcDecoder::close() {
  {
    std::lock_guard guard(lock_);
    if (window_ == 0) {
      // Deferred decoding: the pictures waiting so far may go now.
      const auto waiting = std::count_if(ring_.begin(), ring_.end(),
                                         [](const auto& c) { return c->pictureEnded() && !c->isIdle(); });
      window_ = waiting > 0 ? static_cast<int32_t>(waiting) : -1;
    }
  }
  flush();
  waitAll();
  return HEVC_OK;
}

hevc_error_t HevcDecoder::waitFreeContext(bool blocking) {
  std::unique_lock guard(lock_);
  if (ring_.empty()) return HEVC_OK;
  const int32_t next = (currentContext_ + 1) % static_cast<int32_t>(ring_.size());
  PictureDecContext& context = *ring_[next];
  if (window_ == 0 && blocking) {
    // Deferred decoding never blocks: nothing is decoded before close.
    return next == oldestNotOutput_ && !context.isIdle() ? HEVC_WARN_NO_FREE_CONTEXT : HEVC_OK;
  }
  if (context.isIdle()) return HEVC_OK;
  if (!blocking) return HEVC_WARN_NO_FREE_CONTEXT;
  guard.unlock();
  return waitUntilIdle(context) ? HEVC_OK : HEVC_WARN_NO_FREE_CONTEXT;
}

tz7_Picture* HevcDecoder::allocPicture(uint16_t width, uint16_t height, uint8_t lumaBytes, uint8_t chromaBytes,
                                       uint8_t lumaBitDepth, uint8_t chromaBitDepth, int32_t chromaFormat) {
  tz7_Picture* picture = pictures_.callbacks().alloc(pictures_.context(), width, height, lumaBytes, chromaBytes,
                                                     lumaBitDepth, chromaBitDepth, chromaFormat,
                                                     pictures_.allocatorValue());
  if (picture == nullptr) throw MemoryException();
  return picture;
}

void HevcDecoder::freePicture(const tz7_Picture* picture) { pictures_.release(picture); }

void HevcDecoder::outputPicture(std::shared_ptr<tz7_Picture const> picture, const tz7_RecPictureInfo& info) {
  communicator_.pictures.send(std::move(picture), info);
}

}  // namespace wqkhevc
