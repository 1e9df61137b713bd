#include "hevc/tests/recon_walk.h"

#include <cstring>

#include "hevc/sei/sei_payloads.h"
#include "hevc/tests/bit_writer.h"

namespace hevc_test {
namespace {

constexpr int kSuffixSei = 40;
constexpr int64_t kMaxSamples = 4096 * 4096;
constexpr int kDecodedPictureHash = 132;

std::vector<uint8_t> unescape(const std::vector<uint8_t>& nal) {
  std::vector<uint8_t> rbsp;
  int zeros = 0;
  for (size_t i = 2; i < nal.size(); ++i) {
    if (zeros >= 2 && nal[i] == 3) {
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
  const size_t at = static_cast<size_t>(y) * planeWidth(c) + x;
  if (sampleBytes == 1) return planes[c][at];
  uint16_t value;
  std::memcpy(&value, planes[c].data() + 2 * at, 2);
  return value;
}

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

ReconWalker::ReconWalker() {
  walker.onPicture = [this](const tz7_Sps& sps, const tz7_Pps& pps, const SliceHeader&) { startPicture(sps, pps); };
  walker.onCtu = [this](const CtuVisit& ctu) { reconstruct(ctu); };
}

void ReconWalker::putStream(const std::vector<uint8_t>& annexB) {
  for (const auto& nal : splitAnnexB(annexB)) put(nal);
  finish();
}

void ReconWalker::put(const std::vector<uint8_t>& nal) {
  if (nal.size() > 2 && ((nal[0] >> 1) & 63) == kSuffixSei && !pictures.empty()) {
    const std::vector<uint8_t> rbsp = unescape(nal);
    size_t at = 0;
    while (at + 2 < rbsp.size()) {
      int type = 0;
      int size = 0;
      while (at < rbsp.size() && rbsp[at] == 0xFF) type += rbsp[at++];
      if (at < rbsp.size()) type += rbsp[at++];
      while (at < rbsp.size() && rbsp[at] == 0xFF) size += rbsp[at++];
      if (at < rbsp.size()) size += rbsp[at++];
      if (at + size > rbsp.size()) break;
      if (type == kDecodedPictureHash) {
        pictures.back().hasHash =
            wqkhevc::parseDecodedPictureHash(rbsp.data() + at, static_cast<size_t>(size), pictures.back().hash);
      }
      at += static_cast<size_t>(size);
    }
  }
  walker.put(nal);
}

void ReconWalker::finish() {
  walker.finish();
  if (!pictures.empty() && target_) pictures.back().failedCtus = target_->failedCtus.load();
}

void ReconWalker::startPicture(const tz7_Sps& sps, const tz7_Pps& pps) {
  if (!pictures.empty() && target_) pictures.back().failedCtus = target_->failedCtus.load();
  DecodedPicture& picture = pictures.emplace_back();
  picture.width = sps.width;
  picture.height = sps.height;
  picture.chromaFormat = sps.chroma_format_idc;
  picture.bitDepthY = sps.bit_depth_luma;
  picture.bitDepthC = sps.bit_depth_chroma;
  picture.sampleBytes = sps.bit_depth_luma > 8 || (sps.chroma_format_idc != 0 && sps.bit_depth_chroma > 8) ? 2 : 1;
  picture.cropLeft = sps.conf_win_left;
  picture.cropRight = sps.conf_win_right;
  picture.cropTop = sps.conf_win_top;
  picture.cropBottom = sps.conf_win_bottom;
  target_.reset();
  // Test and fuzzing pictures stay small; a header that claims more is
  // walked but not reconstructed.
  if (static_cast<int64_t>(sps.width) * sps.height > kMaxSamples) {
    picture.failedCtus = UINT32_MAX;
    return;
  }
  target_ = std::make_unique<wqkhevc::ReconPicture>();
  for (int c = 0; c < picture.planes_count(); ++c) {
    picture.planes[c].assign(static_cast<size_t>(picture.planeWidth(c)) * picture.planeHeight(c) * picture.sampleBytes,
                             0);
    target_->planes[c] = picture.planes[c].data();
    target_->strides[c] = picture.planeWidth(c);
  }
  target_->cellStride = (sps.width + 7) / 8;
  picture.cells.assign(static_cast<size_t>(target_->cellStride) * ((sps.height + 7) / 8), 0);
  target_->cells = picture.cells.data();
  if (sps.flags & TZ7_SPS_SCALING_LIST) scaling_->build(walker.harness().store().scalingListFor(pps.id));
  decoder8_.startPicture(target_.get());
  decoder16_.startPicture(target_.get());
}

void ReconWalker::reconstruct(const CtuVisit& ctu) {
  if (!target_) return;
  const bool eightBit = pictures.back().sampleBytes == 1;
  if (ctu.segmentStart) {
    const wqkhevc::ScalingMatrix* scaling = (ctu.sps.flags & TZ7_SPS_SCALING_LIST) ? scaling_.get() : nullptr;
    // A slice the decoder refuses fails each of its CTUs below.
    if (eightBit) {
      decoder8_.startSlice(ctu.sps, ctu.pps, ctu.slice, ctu.sliceAddress, scaling);
    } else {
      decoder16_.startSlice(ctu.sps, ctu.pps, ctu.slice, ctu.sliceAddress, scaling);
    }
  }
  if (eightBit) {
    decoder8_.decodeCtu(ctu.ctbX, ctu.ctbY, ctu.record, ctu.levels);
  } else {
    decoder16_.decodeCtu(ctu.ctbX, ctu.ctbY, ctu.record, ctu.levels);
  }
}

}  // namespace hevc_test
