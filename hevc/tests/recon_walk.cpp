/*
 * Rebuilds the pictures of an HEVC stream in memory, driven by the callbacks of the entropy
 * walker. Each NAL unit goes to the walker, which calls back at a new picture, where planes and
 * references are set up, and at each CTU, which an 8-bit or 16-bit decoder then turns into
 * samples. The picture being decoded is the last one in the list, and a null target means that it
 * is only walked. Once finished it joins the reference buffer, from which later P and B slices
 * take their lists. finish() must come last, since it closes the open picture and then reorders
 * the list.
 */
#include "hevc/tests/recon_walk.h"

#include <algorithm>
#include <cstring>

#include "hevc/memory/default_callbacks.h"

#include "hevc/sei/sei_payloads.h"
#include "hevc/tests/bit_writer.h"

namespace hevc_test {
namespace {

constexpr int kSuffixSei = 40;
constexpr int64_t kMaxSamples = 4096 * 4096;
// Every picture is kept; a stream of many large pictures stops being
// reconstructed once they hold this many luma samples.
constexpr int64_t kMaxKeptSamples = 8 * kMaxSamples;
constexpr int kDecodedPictureHash = 132;

// Skips the two-byte NAL header and drops each 3 that follows two zero bytes, so 00 00 03 01
// becomes 00 00 01.
std::vector<uint8_t> unescape(const std::vector<uint8_t>& nal) {
  std::vector<uint8_t> rbsp;
  int zeros = 0;
  for (size_t i = 2; i < nal.size(); ++i) {
    if (zeros >= 2 && nal[i] == 3) {
      // The count restarts here, so in 00 00 03 00 00 03 both 3s are dropped.
      zeros = 0;
      continue;
    }
    zeros = nal[i] == 0 ? zeros + 1 : 0;
    rbsp.push_back(nal[i]);
  }
  return rbsp;
}

}  // namespace

int DecodedPicture::sample(int c, int x, int y) const {
  // The index counts samples, not bytes; two-byte samples double it below. memcpy reads them
  // because the plane is stored as bytes.
  const size_t at = static_cast<size_t>(y) * planeWidth(c) + x;
  if (sampleBytes == 1) return planes[c][at];
  uint16_t value;
  std::memcpy(&value, planes[c].data() + 2 * at, 2);
  return value;
}

// The result borrows the plane buffers, so it is valid only while they are neither resized nor
// freed. Strides count samples, and a monochrome picture leaves the chroma pointers null.
tz7_Picture DecodedPicture::view() {
  tz7_Picture p{};
  p.width = static_cast<uint16_t>(width);
  p.height = static_cast<uint16_t>(height);
  p.chroma_format = chromaFormat;
  p.luma_bytes = p.chroma_bytes = static_cast<uint8_t>(sampleBytes);
  p.luma_bit_depth = static_cast<uint8_t>(bitDepthY);
  p.chroma_bit_depth = static_cast<uint8_t>(bitDepthC);
  for (int c = 0; c < planes_count(); ++c) {
    p.plane[c] = planes[c].data();
    p.stride[c] = planeWidth(c);
  }
  return p;
}

ReconWalker::ReconWalker() : memory_(nullptr, {wqkhevc::defaultMemAlloc, wqkhevc::defaultMemFree}) {
  // Both callbacks capture this, so the walker may call them only while this object lives.
  walker.onPicture = [this](const tz7_Sps& sps, const tz7_Pps& pps, const SliceHeader& header) {
    startPicture(sps, pps, header);
  };
  walker.onCtu = [this](const CtuVisit& ctu) { reconstruct(ctu); };
}

// The buffer's pictures point into ours: they go first.
ReconWalker::~ReconWalker() {
  dpb_.clear();
  current_.reset();
}

void ReconWalker::putStream(const std::vector<uint8_t>& annexB) {
  for (const auto& nal : splitAnnexB(annexB)) put(nal);
  finish();
}

void ReconWalker::put(const std::vector<uint8_t>& nal) {
  if (nal.size() > 2 && ((nal[0] >> 1) & 63) == kSuffixSei && !pictures.empty()) {
    const std::vector<uint8_t> rbsp = unescape(nal);
    size_t at = 0;
    // Payload type and size are each a run of FF bytes plus one last byte, all added up: FF 05
    // means 260, while type 132 is the single byte 84. The loop stops when two bytes or fewer are
    // left, too few for a message with a payload and the trailing bits.
    while (at + 2 < rbsp.size()) {
      int type = 0;
      int size = 0;
      while (at < rbsp.size() && rbsp[at] == 0xFF) type += rbsp[at++];
      if (at < rbsp.size()) type += rbsp[at++];
      while (at < rbsp.size() && rbsp[at] == 0xFF) size += rbsp[at++];
      if (at < rbsp.size()) size += rbsp[at++];
      // A size that runs past the data ends the parsing; messages already read keep their effect.
      if (at + size > rbsp.size()) break;
      if (type == kDecodedPictureHash) {
        pictures.back().hasHash =
            wqkhevc::parseDecodedPictureHash(rbsp.data() + at, static_cast<size_t>(size), pictures.back().hash);
      }
      at += static_cast<size_t>(size);
    }
  }
  // startPicture() reads both fields when the walker calls back, so they are set before the unit
  // is handed on. A header of 26 01 gives type 19 and temporal id 0.
  if (nal.size() > 2) {
    nalType_ = (nal[0] >> 1) & 63;
    temporalId_ = static_cast<uint8_t>((nal[1] & 7) - 1);
  }
  walker.put(nal);
}

void ReconWalker::finish() {
  walker.finish();
  endPicture();
  // Sorting waits until endPicture() has written to the last list element. POCs start over with a
  // new sequence, so the sequence is compared first.
  std::stable_sort(pictures.begin(), pictures.end(), [](const DecodedPicture& a, const DecodedPicture& b) {
    return a.sequence != b.sequence ? a.sequence < b.sequence : a.poc < b.poc;
  });
}

// The finished picture joins the reference buffer.
void ReconWalker::endPicture() {
  // Without a target the count set by startPicture() stays, which keeps an oversized picture at
  // UINT32_MAX.
  if (!pictures.empty() && target_) pictures.back().failedCtus = target_->failedCtus.load();
  if (current_) dpb_.add(std::move(current_));
  current_.reset();
}

void ReconWalker::startPicture(const tz7_Sps& sps, const tz7_Pps& pps, const SliceHeader& header) {
  // The previous picture has to enter the buffer before this one's reference set is applied, or it
  // could not be referenced.
  endPicture();
  const int32_t poc = order_.derive(nalType_, temporalId_, header.poc_lsb, sps.log2_max_poc_lsb);
  // A CRA picture opens a sequence only when none has begun: CRA, P, CRA, IDR are numbered 0, 0,
  // 0, 1.
  if (wqkhevc::isIrap(nalType_) && (sequence_ < 0 || wqkhevc::isIdr(nalType_) || wqkhevc::isBla(nalType_))) {
    ++sequence_;
  }
  if (wqkhevc::isIdr(nalType_) || wqkhevc::isBla(nalType_)) {
    dpb_.clear();
  } else {
    dpb_.applyRps(header, sps, poc);  // a missing picture leaves its entries without planes
  }
  // Growing the list moves its elements, and moved vectors keep their buffers, so plane pointers
  // held by the reference buffer stay valid. A change that made DecodedPicture copy instead would
  // leave them dangling.
  DecodedPicture& picture = pictures.emplace_back();
  picture.poc = poc;
  picture.sequence = std::max(sequence_, 0);
  picture.width = sps.width;
  picture.height = sps.height;
  picture.chromaFormat = sps.chroma_format_idc;
  picture.bitDepthY = sps.bit_depth_luma;
  picture.bitDepthC = sps.bit_depth_chroma;
  // All planes share one sample size: 8-bit luma with 10-bit chroma takes two bytes throughout.
  // Chroma depth is ignored in monochrome.
  picture.sampleBytes = sps.bit_depth_luma > 8 || (sps.chroma_format_idc != 0 && sps.bit_depth_chroma > 8) ? 2 : 1;
  picture.cropLeft = sps.conf_win_left;
  picture.cropRight = sps.conf_win_right;
  picture.cropTop = sps.conf_win_top;
  picture.cropBottom = sps.conf_win_bottom;
  target_.reset();
  // Test and fuzzing pictures stay small; a header that claims more is
  // walked but not reconstructed.
  const int64_t samples = static_cast<int64_t>(sps.width) * sps.height;
  if (samples > kMaxSamples || keptSamples_ + samples > kMaxKeptSamples) {
    picture.failedCtus = UINT32_MAX;
    return;
  }
  keptSamples_ += samples;
  target_ = std::make_unique<wqkhevc::ReconPicture>();
  for (int c = 0; c < picture.planes_count(); ++c) {
    picture.planes[c].assign(static_cast<size_t>(picture.planeWidth(c)) * picture.planeHeight(c) * picture.sampleBytes,
                             0);
    target_->planes[c] = picture.planes[c].data();
    target_->strides[c] = picture.planeWidth(c);
  }
  // One cell per 8x8 luma block, rounded up: a width of 20 gives 3 cells a row.
  target_->cellStride = (sps.width + 7) / 8;
  picture.cells.assign(static_cast<size_t>(target_->cellStride) * ((sps.height + 7) / 8), 0);
  target_->cells = picture.cells.data();

  // What later pictures reference: the planes, the POC and the motion field.
  auto view = std::make_shared<tz7_Picture>(picture.view());
  current_ = wqkhevc::makeReferencePicture(memory_, std::move(view), tz7_Vps{}, sps, pps);
  current_->info().poc = poc;
  // Motion is written straight into the reference picture's own field, where later pictures find
  // it through referencesFor().
  target_->motion = {reinterpret_cast<wqkhevc::MotionRecord*>(current_->motionField()), sps.width, sps.height};
  motionGrid_.resize(wqkhevc::ReconPicture::motionGridCells(sps.width, sps.height));
  target_->motionGrid = motionGrid_.data();
  if (sps.flags & TZ7_SPS_SCALING_LIST) scaling_->build(walker.harness().store().scalingListFor(pps.id));
  decoder8_.startPicture(target_.get());
  decoder16_.startPicture(target_.get());
}

// The slice's lists as reconstruction takes them; null for I slices.
const wqkhevc::ReconReferences* ReconWalker::referencesFor(const CtuVisit& ctu) {
  if (ctu.slice.slice_type == TZ7_SLICE_I) return nullptr;
  wqkhevc::ReferenceLists lists;
  dpb_.buildRefPicLists(ctu.slice, lists);
  // Cleared for each slice, so that a skipped entry is empty rather than left over from the slice
  // before.
  references_ = wqkhevc::ReconReferences{};
  references_.currentPoc = pictures.back().poc;
  for (int list = 0; list < 2; ++list) {
    references_.count[list] = lists.count[list];
    for (int i = 0; i < lists.count[list] && i < wqkhevc::ReconReferences::kMaxEntries; ++i) {
      const wqkhevc::SharedPicture& entry = lists.entries[list][i];
      if (!entry) continue;
      const tz7_Picture& planes = *entry->picture();
      // A picture of another format (a substitute across a format change)
      // cannot serve: its entry stays empty and the slice is refused.
      if (planes.width != ctu.sps.width || planes.height != ctu.sps.height ||
          planes.luma_bytes != pictures.back().sampleBytes || planes.chroma_format != pictures.back().chromaFormat) {
        continue;
      }
      wqkhevc::ReconReference& r = references_.list[list][i];
      for (int c = 0; c < 3; ++c) {
        r.planes[c] = planes.plane[c];
        r.strides[c] = planes.stride[c];
      }
      r.poc = entry->poc();
      r.longTerm = lists.longTerm[list][i];
      r.motion = {reinterpret_cast<wqkhevc::MotionRecord*>(entry->motionField()), planes.width, planes.height};
    }
  }
  return &references_;
}

void ReconWalker::count(const CtuVisit& ctu) {
  using namespace wqkhevc;
  if (ctu.segmentStart && ctu.slice.slice_type != TZ7_SLICE_I) {
    const bool b = ctu.slice.slice_type == TZ7_SLICE_B;
    if (ctu.pps.flags & (b ? TZ7_PPS_WEIGHTED_BIPRED : TZ7_PPS_WEIGHTED_PRED)) {
      bool explicitWeights = false;
      for (const auto& list : ctu.slice.pred_weight.list) {
        for (const PredWeight& w : list) {
          explicitWeights |= w.luma_weight != 128 || w.luma_offset != 0 || w.cb_weight != 128 || w.cb_offset != 0 ||
                             w.cr_weight != 128 || w.cr_offset != 0;
        }
      }
      inter.weightedSlices += explicitWeights;
    }
    inter.temporalSlices += (ctu.slice.flags & TZ7_SLICE_TEMPORAL_MVP) != 0;
    if (references_.count[0] > 0) {
      for (int list = 0; list < 2; ++list)
        for (int i = 0; i < references_.count[list]; ++i) inter.longTermEntries += references_.list[list][i].longTerm;
    }
  }
  // PUs are numbered through the whole CTU, intra CUs included, so the index advances for every
  // CU. An intra 2Nx2N CU, a skipped 2Nx2N one and an inter CU in two parts take PUs 0, 1 and 2 to
  // 3.
  int pu = 0;
  for (int i = 0; i < ctu.record.cuCount; ++i) {
    const CuRecord& cu = ctu.record.cu[i];
    const int parts = cu.predMode == kPredIntra ? (cu.partMode == kPartNxN ? 4 : 1)
                      : cu.partMode == kPart2Nx2N       ? 1
                      : cu.partMode == kPartNxN         ? 4
                                                        : 2;
    if (cu.predMode != kPredIntra) {
      ++inter.interCus;
      inter.skipCus += cu.predMode == kPredSkip;
      for (int k = pu; k < pu + parts && k < ctu.record.puCount; ++k) {
        const PuRecord& p = ctu.record.pu[k];
        ((p.flags & kPuMerge) ? inter.mergePus : inter.amvpPus)++;
        // 0xFF marks a list that the PU does not use; both must be in use to count.
        inter.biPus += p.refIdx[0] != 0xFF && p.refIdx[1] != 0xFF && ctu.slice.slice_type == TZ7_SLICE_B;
        inter.asymmetricPus += cu.partMode >= kPart2NxnU;
      }
    }
    pu += parts;
  }
}

void ReconWalker::reconstruct(const CtuVisit& ctu) {
  if (!target_) return;
  // Picks the same decoder for every CTU of a picture, matching the sample size its planes were
  // allocated with.
  const bool eightBit = pictures.back().sampleBytes == 1;
  // Slice state is set once per segment, before its first CTU is decoded; the CTUs that follow
  // rely on it.
  if (ctu.segmentStart) {
    const wqkhevc::ScalingMatrix* scaling = (ctu.sps.flags & TZ7_SPS_SCALING_LIST) ? scaling_.get() : nullptr;
    const wqkhevc::ReconReferences* references = referencesFor(ctu);
    // A slice the decoder refuses fails each of its CTUs below.
    if (eightBit) {
      decoder8_.startSlice(ctu.sps, ctu.pps, ctu.slice, ctu.sliceAddress, scaling, references);
    } else {
      decoder16_.startSlice(ctu.sps, ctu.pps, ctu.slice, ctu.sliceAddress, scaling, references);
    }
  }
  if (eightBit) {
    decoder8_.decodeCtu(ctu.ctbX, ctu.ctbY, ctu.record, ctu.levels, motionBlock_.data());
  } else {
    decoder16_.decodeCtu(ctu.ctbX, ctu.ctbY, ctu.record, ctu.levels, motionBlock_.data());
  }
  count(ctu);  // after reconstruction wrote the reference indices back
}

}  // namespace hevc_test
