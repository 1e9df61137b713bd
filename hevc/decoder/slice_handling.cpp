// Slice handling: each accepted slice segment starts a picture or joins the
// current one; pictures get their POC, are skipped when they cannot be
// decoded, are allocated with their reference record, have the reference
// picture set applied, and are dispatched to the picture decoder once the
// pictures they reference are decoded. Decoded pictures go to the output
// stage in decode order.
#include <algorithm>
#include <climits>
#include <mutex>

#include "hevc/base/exceptions.h"
#include "hevc/decoder/hevc_decoder.h"
#include "hevc/slice/ctu_storage.h"

namespace wqkhevc {
namespace {

constexpr hevc_error_t kSkipNotice = 5;
// A slice segment that is not decoded leaves CTUs missing.
constexpr hevc_error_t kRefusedSegment = -897;

int32_t chromaFormatOf(const tz7_Sps& sps) {
  return sps.chroma_format_idc == 1 || sps.chroma_format_idc == 2 ? sps.chroma_format_idc : 0;
}

OutputLimits outputLimitsOf(const tz7_Sps& sps, int32_t outputDelay) {
  const int highest = std::clamp<int>(sps.max_sub_layers - 1, 0, 7);
  OutputLimits limits;
  limits.reorder = std::min<int32_t>(sps.max_num_reorder_pics[highest], outputDelay);
  limits.pictures = sps.max_dec_pic_buffering[highest];
  if (const uint32_t plus1 = sps.max_latency_increase_plus1[highest]; plus1 != 0) {
    limits.latency = static_cast<int32_t>(
        std::min<int64_t>(int64_t{sps.max_num_reorder_pics[highest]} + plus1 - 1, INT32_MAX));
  }
  return limits;
}

}  // namespace

hevc_error_t HevcDecoder::decodeSlice(uint8_t type, uint8_t temporalId) {
  if (stickyStatus() != HEVC_OK) return stickyStatus();
  const SliceHeader& h = slice_;
  const bool dependent = h.flags & TZ7_SLICE_DEPENDENT;
  PictureDecContext* current = currentContext_ >= 0 ? ring_[currentContext_].get() : nullptr;
  const bool open = current != nullptr && !current->isIdle() && !current->pictureEnded();
  const bool newPicture = !dependent && (!open || h.segment_address == 0 || h.poc_lsb != currentPocLsb_);

  if (h.slice_type == TZ7_SLICE_I) {
    iSliceSeen_ = true;
  } else if (!iSliceSeen_ && !hasFlag(flags_, DEC_FLAG_NO_WAIT_FOR_I)) {
    notify(kSkipNotice, "Skip for start from I frame");
    if (newPicture) nextContext().resetPrefixSei(true);
    return HEVC_OK;
  }
  if (dependent && (!open || skippingPicture_)) {
    // Nothing to continue: its picture was skipped or never started.
    return HEVC_OK;
  }
  if (dependent && refusingSegments_) {
    // Its fields are those of the refused segment it continues.
    notify(kRefusedSegment, hevc_error_text(kRefusedSegment));
    return HEVC_OK;
  }
  if (newPicture && open) finishPicture(false, false);
  if (newPicture && waitFreeContext(false) != HEVC_OK) return HEVC_WARN_NO_FREE_CONTEXT;

  const tz7_Pps& pps = *parameterSets_.ppsAt(h.pps_id);
  const tz7_Sps& sps = *parameterSets_.spsAt(pps.sps_id);
  static const tz7_Vps kNoVps{};
  const tz7_Vps* vpsFound = parameterSets_.vpsAt(sps.vps_id);
  const tz7_Vps& vps = vpsFound != nullptr ? *vpsFound : kNoVps;

  if (newPicture) {
    checkFormat(vps, sps, pps);
    currentPocLsb_ = h.poc_lsb;
    sliceCount_ = 0;
    currentPoc_ = order_.derive(type, temporalId, h.poc_lsb, sps.log2_max_poc_lsb);
    skippingPicture_ = order_.skipLeading(type, currentPoc_);
    if (skippingPicture_ && !hasFlag(flags_, DEC_FLAG_KEEP_LEADING)) {
      notify(kSkipNotice, "Skip for BLA or RA");
      nextContext().resetPrefixSei(true);
      return HEVC_OK;
    }
    skippingPicture_ = false;
  }

  SliceContext slice;
  slice.header = &h;
  slice.nalType = type;
  slice.sliceNumber = sliceCount_;
  slice.lists = &lists_;
  slice.reader = &reader_;
  slice.entryPoints = entryPoints_;
  // The picture builds its scaling factors when it starts.
  if (sps.flags & TZ7_SPS_SCALING_LIST) slice.scalingList = &parameterSets_.scalingListFor(pps.id);
  if (newPicture) {
    SharedPicture picture = createPicture(vps, sps, pps, type);
    ReferencePicture& r = *picture;
    r.info().output_flag = (h.flags & TZ7_SLICE_PIC_OUTPUT) ? 1 : 0;
    r.noOutputOfPriorPics = (isIdr(type) || isBla(type)) ? (h.flags & TZ7_SLICE_NO_OUTPUT_OF_PRIOR_PICS) != 0
                                                          : isCra(type) && afterEndOfSequence_;
    r.bla = isBla(type);
    r.outputLimits = outputLimitsOf(sps, outputDelay_);
    afterEndOfSequence_ = false;
    startPicture(std::move(picture), slice);
  }
  PictureDecContext& context = *ring_[currentContext_];
  ReferencePicture& picture = *context.picture();
  slice.vps = picture.vps().get();
  slice.sps = picture.sps().get();
  slice.pps = picture.pps().get();

  bool accepted = true;
  if (!dependent) {
    lists_ = ReferenceLists{};
    if (isIdr(type) || isBla(type)) {
      dpb_.clear();
    } else {
      const bool empty = dpb_.count() == 0;
      hevc_error_t missing = dpb_.applyRps(h, sps, currentPoc_);
      if (missing != HEVC_OK && empty) {
        // Nothing held to stand in: the same set again, over a substitute.
        makeSubstitute(vps, sps, pps);
        missing = dpb_.applyRps(h, sps, currentPoc_);
      }
      if (missing != HEVC_OK) picture.info().status = missing;
      if (h.slice_type != TZ7_SLICE_I) dpb_.buildRefPicLists(h, lists_);
    }
    accepted = addReferenceDependencies(context, newPicture);
    refusingSegments_ = !accepted;
  }
  if (newPicture) {
    std::lock_guard guard(lock_);
    context.setState(kPictureWaiting);
    schedulePictures();
  }
  if (!accepted) {
    // Its CTUs stay missing: the picture is concealed, and says so even
    // where another slice covers them.
    picture.info().status = kRefusedSegment;
    notify(kRefusedSegment, hevc_error_text(kRefusedSegment));
    return HEVC_OK;
  }

  // Running mean of the slices' QPs until the CTUs give a better one.
  tz7_RecPictureInfo& info = picture.info();
  info.coded_bytes += static_cast<int32_t>(current_->size);
  sliceCount_ = (sliceCount_ + 1) & 0xFF;
  const int n = sliceCount_ == 0 ? 256 : sliceCount_;
  info.qp = (info.qp * static_cast<float>(n - 1) + static_cast<float>(h.slice_qp)) / static_cast<float>(n);
  sharedCurrent_ = share(current_.release(), samples_, samples_.memory());
  slice.sample = sharedCurrent_;
  decoding_->addSlice(context, slice);
  return HEVC_OK;
}

namespace {

bool holdsFormat(const SharedPicture& picture, const tz7_Sps& sps) {
  if (picture == nullptr) return false;
  const tz7_Picture& p = *picture->picture();
  return p.width == sps.width && p.height == sps.height && p.chroma_format == chromaFormatOf(sps) &&
         p.luma_bit_depth == sps.bit_depth_luma && p.chroma_bit_depth == sps.bit_depth_chroma;
}

}  // namespace

// A picture whose per-CTU storage the decoder would not make is refused
// before its planes are asked for; a substitute of another format goes.
void HevcDecoder::checkFormat(const tz7_Vps&, const tz7_Sps& sps, const tz7_Pps&) {
  if (!PictureContext::withinLimits(sps.width, sps.height, sps.log2_ctb, sps.chroma_format_idc)) {
    throw MemoryException();
  }
  if (dpb_.substitute() != nullptr && !holdsFormat(dpb_.substitute(), sps)) dpb_.setSubstitute(nullptr);
}

// Missing references are replaced by a mid-grey picture of the sequence's
// format, made when first needed (most streams never need one, and filling
// a camera-sized picture costs as much as decoding a good part of one); a
// new format gets a new one.
void HevcDecoder::makeSubstitute(const tz7_Vps& vps, const tz7_Sps& sps, const tz7_Pps& pps) {
  if (holdsFormat(dpb_.substitute(), sps)) return;
  SharedPicture substitute = createPicture(vps, sps, pps, 0);
  fillMidGrey(*substitute->picture());
  substitute->info().status = -897;
  dpb_.setSubstitute(std::move(substitute));
}

SharedPicture HevcDecoder::createPicture(const tz7_Vps& vps, const tz7_Sps& sps, const tz7_Pps& pps, uint8_t type) {
  // Reconstruction writes every plane with one sample size: a picture
  // deeper than 8 bits in any plane has 16-bit samples in all of them.
  const bool deep = sps.bit_depth_luma > 8 || (chromaFormatOf(sps) != 0 && sps.bit_depth_chroma > 8);
  const uint8_t bytes = deep ? 2 : 1;
  tz7_Picture* planes = allocPicture(sps.width, sps.height, bytes, bytes, sps.bit_depth_luma, sps.bit_depth_chroma,
                                     chromaFormatOf(sps));
  planes->sample_value = currentValue_;
  auto shared = share(static_cast<const tz7_Picture*>(planes), pictures_, samples_.memory());
  SharedPicture picture = makeReferencePicture(samples_.memory(), std::move(shared), vps, sps, pps);
  tz7_RecPictureInfo& info = picture->info();
  info.idr = isIdr(type);
  info.poc = currentPoc_;
  info.decode_number = decodeNumber_;
  info.type = static_cast<int32_t>(slice_.slice_type);
  info.pps_id = pps.id;
  info.sps_id = sps.id;
  if (sps.flags & TZ7_SPS_CONFORMANCE_WINDOW) {
    info.conf_win_left = static_cast<int16_t>(sps.conf_win_left);
    info.conf_win_right = static_cast<int16_t>(sps.conf_win_right);
    info.conf_win_top = static_cast<int16_t>(sps.conf_win_top);
    info.conf_win_bottom = static_cast<int16_t>(sps.conf_win_bottom);
  }
  info.output_flag = 1;
  info.sample_value = currentValue_;
  return picture;
}

void HevcDecoder::startPicture(SharedPicture picture, SliceContext& slice) {
  ++decodeNumber_;
  slice.vps = picture->vps().get();
  slice.sps = picture->sps().get();
  slice.pps = picture->pps().get();
  PictureDecContext& context = beginPicture();
  context.suffixSei().clear();
  picture->sei().append(context.prefixSei());
  context.setPicture(std::move(picture));
  context.resetPrefixSei(false);
  decoding_->startPicture(context, slice);
}

// Pictures still decoding that this picture reads must be finished before
// it is reconstructed. The pictures its reference set marks as used by the
// current picture hold everything the lists of its slices can name, so it
// waits for all of them from its first slice on: the later slices of a
// well-formed stream share that set and name nothing it did not wait for,
// even after an intra first slice that names none. A picture already
// dispatched cannot wait any more (its reconstruction has been released):
// false when the slice's lists name a picture still decoding that it does
// not wait for, and the slice must not be decoded.
bool HevcDecoder::addReferenceDependencies(PictureDecContext& context, bool newPicture) {
  if (stickyStatus() != HEVC_OK) return true;
  std::lock_guard guard(lock_);
  // A new picture is not dispatched before its first slice is in.
  const bool dispatched = !newPicture && context.state() != kPictureWaiting;
  for (const auto& owned : ring_) {
    PictureDecContext& other = *owned;
    if (&other == &context || other.isIdle() || other.state() > kPictureSao || !other.picture()) continue;
    const ReferencePicture* candidate = other.picture().get();
    if (context.dependsOn(candidate)) continue;
    bool listed = false;
    for (int list = 0; list < 2 && !listed; ++list) {
      for (int i = 0; i < lists_.count[list]; ++i) listed = listed || lists_.entries[list][i].get() == candidate;
    }
    bool used = false;
    for (int i = 0; i < dpb_.numPicTotalCurr() && !used; ++i) used = dpb_.currentAt(i).get() == candidate;
    if (!listed && !used) continue;
    if (dispatched || !context.addDependency(candidate)) {
      if (listed) return false;
    }
  }
  return true;
}

// Under the decoder lock: pictures whose references are decoded go to the
// picture decoder, the most depended-on first, within mt.num_frames.
void HevcDecoder::schedulePictures() {
  const int32_t size = static_cast<int32_t>(ring_.size());
  const int32_t n = window_ >= 0 && window_ < size ? window_ : size;
  if (n == 0) return;
  PictureDecContext* candidates[256];
  int32_t count = 0;
  for (int32_t i = 0; i < n; ++i) ring_[(oldestNotOutput_ + i) % size]->dependants = 0;
  for (int32_t i = 0; i < n; ++i) {
    PictureDecContext& context = *ring_[(oldestNotOutput_ + i) % size];
    if (context.state() != kPictureWaiting) continue;
    bool blocked = false;
    for (int32_t j = 0; j < i; ++j) {
      PictureDecContext& earlier = *ring_[(oldestNotOutput_ + j) % size];
      if (earlier.isIdle() || earlier.state() > kPictureSao || !context.dependsOn(earlier.picture().get())) continue;
      ++earlier.dependants;
      blocked = true;
    }
    if (!blocked) candidates[count++] = &context;
  }
  while (dispatched_ < numFrames_ && count > 0) {
    int32_t best = 0;
    for (int32_t i = 1; i < count; ++i) {
      if (candidates[i]->dependants > candidates[best]->dependants) best = i;
    }
    PictureDecContext& chosen = *candidates[best];
    std::copy(candidates + best + 1, candidates + count, candidates + best);
    --count;
    chosen.setState(kPictureDecoding);
    if (!chosen.dispatched) {
      chosen.dispatched = true;
      ++dispatched_;
    }
    decoding_->dispatchSlices(chosen);
  }
}

void HevcDecoder::pictureDecoded(PictureDecContext& context) {
  std::lock_guard guard(lock_);
  context.setState(kPictureDecoded);
  if (context.dispatched) {
    context.dispatched = false;
    --dispatched_;
  }
  outputReadyPictures();
  schedulePictures();
}

// Under the decoder lock: decoded pictures go to the output stage in decode
// order; their slots are free again.
void HevcDecoder::outputReadyPictures() {
  if (stickyStatus() != HEVC_OK) return;
  const int32_t size = static_cast<int32_t>(ring_.size());
  int32_t moved = 0;
  for (; moved < size; ++moved) {
    PictureDecContext& context = *ring_[(oldestNotOutput_ + moved) % size];
    if (context.state() != kPictureDecoded) break;
    context.picture()->info().qp = decoding_->averageQp(context);
    if (release_.push(context.picture()) != 0) break;
    context.onWorkerDone(nullptr);
  }
  oldestNotOutput_ = (oldestNotOutput_ + moved) % size;
  if (window_ > 0) window_ = std::max(window_ - moved, 0);
}

void HevcDecoder::roomForOutput() {
  std::lock_guard guard(lock_);
  outputReadyPictures();
}

}  // namespace wqkhevc
