#include "hevc/decoder/hevc_decoder.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "hevc/base/exceptions.h"
#include "hevc/base/result_codes.h"
#include "hevc/decoder/recon_picture_decoding.h"
#include "hevc/syntax/syntax_values.h"

namespace wqkhevc {
namespace {

constexpr hevc_error_t kSkipNotice = 5;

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
      pending_(CallbackAllocator<PendingNalUnit>(samples.memory())),
      ring_(Ring::allocator_type(samples.memory())),
      output_(communicator, samples.memory()),
      release_(output_, tasks, *this, samples.memory()) {}

// The slots go before the picture decoder that works on them.
HevcDecoder::~HevcDecoder() { ring_.clear(); }

hevc_error_t HevcDecoder::init(const HevcDecSettings& settings) {
  if (stickyStatus() != HEVC_OK) return stickyStatus();
  flags_ = settings.flags;
  window_ = (flags_ & DEC_FLAG_DEFER_DECODING) ? 0 : -1;
  numFrames_ = std::max<int32_t>(settings.mt.num_frames, 1);
  outputDelay_ = std::max(settings.output_delay, 0);
  ring_.reserve(settings.mt.max_frames);
  for (int i = 0; i < settings.mt.max_frames; ++i) {
    ring_.push_back(makeOwned<PictureDecContext>(samples_.memory(), *this, samples_.memory(), i));
  }
  decoding_ = makeOwned<ReconPictureDecoding>(samples_.memory(), communicator_, tasks_, samples_.memory(),
                                              settings.mt.max_frames, settings.mt.num_input_units,
                                              settings.mt.num_wf_lines);
  if (hasFlag(flags_, DEC_FLAG_EXPORT_CTU_DATA)) {
    decoding_->enableCtuExport(hasFlag(flags_, DEC_FLAG_COMPACT_CTU_EXPORT));
  }
  output_.setForceOutput(settings.force_output != 0);
  output_.setHashCheck(hasFlag(flags_, DEC_FLAG_ENABLE_CHECK_PICTURE_HASH));
  release_.setCapacity(settings.mt.max_frames);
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
  sharedCurrent_.reset();
  if (isSticky(code)) {
    setStickyStatus(code);
    return code;
  }
  return HEVC_OK;
}

hevc_error_t HevcDecoder::decodeNal() {
  if (stickyStatus() != HEVC_OK) return stickyStatus();
  reader_.reset(current_->data, current_->size, true);
  const NalHeader header = reader_.readNalHeader();
  nalInfo_ = tz7_NalInfo{};
  nalInfo_.nal_unit_type = header.type;
  if (header.layerId > 0) {
    // Units of other layers are reported, never taken into the base layer.
    notify(HEVC_OK, "Ignored NALU of a layer above 0");
    reportUnit();
    return HEVC_OK;
  }
  markAccessUnitStart(header.type);

  hevc_error_t result = HEVC_OK;
  if (isSliceSegment(header.type)) {
    result = decodeSliceHeader(header);
    // No free picture context: the caller gives the unit again.
    if (result == HEVC_WARN_NO_FREE_CONTEXT) return result;
  } else {
    notify(HEVC_OK, nonSliceTypeName(header.type));
    switch (header.type) {
      case 39:
      case 40:
        // Reported by the SEI path itself, now or when its SPS is known.
        decodeSeiNal(header.type == 40);
        return HEVC_OK;
      case 32: result = decodeVps(); break;
      case 33: result = decodeSps(); break;
      case 34: result = decodePps(); break;
      case 36:
      case 37: endOfSequence(header.type == 37); break;
      default: break;
    }
  }
  reportUnit();
  return result;
}

// Where an access unit starts (H.265 7.4.2.4.4): at the first parameter set,
// prefix SEI or delimiter after the last slice segment, or else at the first
// slice segment of a picture.
void HevcDecoder::markAccessUnitStart(uint8_t type) {
  if (isSliceSegment(type)) {
    if (current_->size < 3) throw EmptyBitStreamException();
    const bool firstSliceSegmentInPic = (current_->data[2] & 0x80) != 0;
    nalInfo_.access_unit_start = firstSliceSegmentInPic && !accessUnitOpen_;
    accessUnitOpen_ = false;
  } else if ((type >= 32 && type <= 34) || type == 39) {
    nalInfo_.access_unit_start = !accessUnitOpen_;
    accessUnitOpen_ = true;
  } else if (type == 35) {
    nalInfo_.access_unit_start = 1;
    accessUnitOpen_ = true;
  }
}

hevc_error_t HevcDecoder::decodeSliceHeader(const NalHeader& nal) {
  const uint8_t type = nal.type;
  char text[64];
  std::snprintf(text, sizeof text, "%s %s", "Slice:", sliceTypeName(type));
  notify(HEVC_OK, text);
  const bool first = parser_.parseSliceStart(slice_, type);
  const tz7_Pps* pps = parameterSets_.ppsAt(slice_.pps_id);
  const tz7_Sps* sps = pps != nullptr ? parameterSets_.spsAt(pps->sps_id) : nullptr;
  // Held SEI units belong to the picture this slice starts; a later slice
  // segment of a picture first makes its SPS the one they are read with.
  if (!first && sps != nullptr) sei_.takeSps(sps);
  if (!hasFlag(flags_, DEC_FLAG_HEADERS_ONLY)) flushPendingSei();
  if (first && sps != nullptr) sei_.takeSps(sps);
  if (sps == nullptr) {
    notify(kSkipNotice, "Skipped slice because SPS, PPS or RPS referenced not available");
    nextContext().resetPrefixSei(true);
    return HEVC_OK;
  }
  parser_.takeSps(*sps, parameterSets_.rpsOf(sps->id));
  parser_.takePps(*pps);
  parser_.parseSliceRest(slice_, entryPoints_, type, first);
  // Activation gives a slice that names one of the SPS's sets a copy of it:
  // the user gets the header with it.
  const hevc_error_t checked = parameterSets_.activate(slice_, type);
  nalInfo_.parsed.slice = slice_;
  nalInfo_.parsed_valid = 1;
  if (checked < 0) {
    notify(checked, hevc_error_text(checked));
    notify(kSkipNotice, "Invalid slice skipped");
    nextContext().resetPrefixSei(true);
    return HEVC_OK;
  }
  hevc_error_t result = HEVC_OK;
  if (hasFlag(flags_, DEC_FLAG_HEADERS_ONLY)) {
    if (first) nextContext().resetPrefixSei(false);
  } else {
    result = decodeSlice(type, nal.temporalId);
    if (result == HEVC_WARN_NO_FREE_CONTEXT) return result;
  }
  if (checked > 0) notify(checked, hevc_error_text(checked));
  return result;
}

hevc_error_t HevcDecoder::decodeVps() {
  tz7_Vps& vps = nalInfo_.parsed.vps;
  const hevc_error_t parsed = parser_.parseVps(vps);
  if (parsed > 0) notify(parsed, hevc_error_text(parsed));
  if (parameterSets_.storeVps(vps) != HEVC_OK) return HEVC_OK;
  nalInfo_.parsed_valid = 1;
  for (int i = 0; i < vps.max_sub_layers; ++i) {
    const ProfileTierLevel& ptl = vps.ptl[i];
    char text[64];
    std::snprintf(text, sizeof text, "substreams[%i].profile_idc   %i", i, profileIdc(ptl));
    notify(HEVC_OK, text);
    std::snprintf(text, sizeof text, "substreams[%i].level_idc     %i", i, ptl.level);
    notify(HEVC_OK, text);
    std::snprintf(text, sizeof text, "substreams[%i].tier_flag     %i", i, (ptl.flags & TZ7_PTL_TIER) ? 1 : 0);
    notify(HEVC_OK, text);
  }
  return HEVC_OK;
}

// A refused SPS or PPS is not stored; the unit is reported all the same.
hevc_error_t HevcDecoder::decodeSps() {
  tz7_Sps& sps = nalInfo_.parsed.sps;
  const hevc_error_t parsed = parser_.parseSps(sps, spsSets_, scalingLists_);
  if (parsed < 0) return parsed;
  if (parsed > 0) notify(parsed, hevc_error_text(parsed));
  if (const hevc_error_t stored = parameterSets_.storeSps(sps, spsSets_, scalingLists_); stored != HEVC_OK) {
    notify(stored, "Bad SPS");
    return HEVC_OK;
  }
  nalInfo_.parsed_valid = 1;
  char text[64];
  std::snprintf(text, sizeof text, "bitdepth luma   %ib", sps.bit_depth_luma);
  notify(HEVC_OK, text);
  std::snprintf(text, sizeof text, "bitdepth chroma %ib", sps.bit_depth_chroma);
  notify(HEVC_OK, text);
  return HEVC_OK;
}

hevc_error_t HevcDecoder::decodePps() {
  tz7_Pps& pps = nalInfo_.parsed.pps;
  const hevc_error_t parsed = parser_.parsePps(pps, scalingLists_);
  if (parsed < 0) return parsed;
  if (parsed > 0) notify(parsed, hevc_error_text(parsed));
  if (const hevc_error_t stored = parameterSets_.storePps(pps, scalingLists_); stored != HEVC_OK) {
    notify(stored, "Bad PPS");
    return HEVC_OK;
  }
  nalInfo_.parsed_valid = 1;
  return HEVC_OK;
}

// The user gets the unit through sample sent and keeps it until
// hevc_dec_release_sample or close.
void HevcDecoder::reportUnit() {
  if (!communicator_.samples.hasCallback()) return;
  auto shared = sharedCurrent_ ? std::move(sharedCurrent_) : share(current_.release(), samples_, samples_.memory());
  communicator_.samples.send(std::move(shared), nalInfo_);
}

hevc_error_t HevcDecoder::runQueuedTasks() noexcept {
  hevc_error_t code;
  try {
    code = tasks_.runTasks();
  } catch (...) {
    code = currentExceptionCode(HEVC_ERR_GENERAL);
  }
  if (isSticky(code)) {
    setStickyStatus(code);
    wakeWaiters();
  }
  return code;
}

// A failed task never completes its picture or output run: whoever waits
// for one is woken to find the decoder stopped.
void HevcDecoder::wakeWaiters() {
  for (const auto& context : ring_) context->idleEvent().set();
  std::lock_guard guard(release_.lock());
  release_.event().set();
}

PictureDecContext& HevcDecoder::beginPicture() {
  std::lock_guard guard(lock_);
  currentContext_ = (currentContext_ + 1) % static_cast<int32_t>(ring_.size());
  PictureDecContext& context = *ring_[currentContext_];
  context.onWorkerDone(nullptr);
  return context;
}

void HevcDecoder::finishPicture(bool endOfBitstream, bool flush) {
  std::lock_guard guard(lock_);
  if (currentContext_ < 0 || stickyStatus() != HEVC_OK) return;
  PictureDecContext& context = *ring_[currentContext_];
  if (context.isIdle()) return;
  if (!context.picture()) {
    // A slot taken without a picture (the runtime's own tests).
    context.endPicture();
    return;
  }
  ReferencePicture& picture = *context.picture();
  // Not yet with the output stage: that happens under this lock.
  if (flush) picture.flush = true;
  if (context.pictureEnded()) return;
  picture.info().end_of_bitstream = endOfBitstream;
  picture.sei().append(context.suffixSei());
  dpb_.add(context.picture());
  context.endPicture();
  context.resetPrefixSei(false);
  decoding_->endPicture(context);
}

// The picture being received is closed and every picture waiting for
// output follows it out; when it has already gone to the output stage, the
// output stage empties its buffer after what it holds.
hevc_error_t HevcDecoder::flush() {
  if (stickyStatus() != HEVC_OK) return stickyStatus();
  std::lock_guard guard(lock_);
  if (currentContext_ < 0) return HEVC_OK;
  if (ring_[currentContext_]->isIdle()) {
    release_.flush();
  } else {
    finishPicture(false, true);
  }
  return HEVC_OK;
}

// End of sequence or bitstream: the picture being received is closed, and
// every picture waiting is output; the next picture starts a new sequence
// (POC and leading pictures anew).
void HevcDecoder::endOfSequence(bool endOfBitstream) {
  finishPicture(endOfBitstream, false);
  flush();
  order_.endOfSequence();
  if (!endOfBitstream) afterEndOfSequence_ = true;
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
  // Then the output stage, which may be running the last of them.
  for (;;) {
    {
      std::lock_guard guard(release_.lock());
      if (release_.idle() || stickyStatus() != HEVC_OK) break;
      release_.event().reset();
    }
    if (tasks_.workersRunning()) {
      release_.event().wait();
    } else if (tasks_.queuedTasks() == 0 || stickyStatus() != HEVC_OK) {
      break;
    } else {
      runQueuedTasks();
    }
  }
  // A task that failed meanwhile stopped the decoder.
  return stickyStatus();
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
  {
    std::lock_guard guard(lock_);
    schedulePictures();
  }
  flush();
  waitAll();
  dpb_.clear();
  dpb_.setSubstitute(nullptr);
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
