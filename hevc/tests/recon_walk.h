// Pictures reconstructed the way the slice data decoder will drive
// reconstruction: every CTU handed to an LcuDecoder right after its syntax
// is decoded, in decoding order, into planes of the coded picture size. The
// suffix picture-hash SEI of each picture is kept beside it. Every picture
// stays: P and B slices take their references from a decoded picture
// buffer that marks them by each picture's reference set and builds the
// slices' lists, and finish() leaves the pictures in output order.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "hevc/memory/allocators.h"
#include "hevc/picture/dpb.h"
#include "hevc/picture/picture_order.h"
#include "hevc/recon/lcu_decoder.h"
#include "hevc/tests/entropy_walk.h"
#include "hevc_dec.h"
#include "hevc_sei.h"

namespace hevc_test {

struct DecodedPicture {
  int width = 0;  // coded size, luma samples
  int height = 0;
  int chromaFormat = 1;
  int bitDepthY = 8;
  int bitDepthC = 8;
  int sampleBytes = 1;
  int cropLeft = 0;  // conformance window, luma samples
  int cropRight = 0;
  int cropTop = 0;
  int cropBottom = 0;
  std::vector<uint8_t> planes[3];  // rows of planeWidth(c) samples
  std::vector<uint8_t> cells;
  int32_t poc = 0;
  int sequence = 0;  // coded video sequences counted from 0
  uint32_t failedCtus = 0;
  bool hasHash = false;
  tz7_SeiDecodedPictureHash hash{};

  int planeWidth(int c) const { return c == 0 || chromaFormat == 3 ? width : width / 2; }
  int planeHeight(int c) const { return c == 0 || chromaFormat != 1 ? height : height / 2; }
  int planes_count() const { return chromaFormat == 0 ? 1 : 3; }
  int sample(int c, int x, int y) const;
  // The whole coded picture as the hash code reads it.
  tz7_Picture view();
};

// What the inter pictures of a stream used, so that a test can tell that
// its stream reached the paths it is meant for.
struct InterStats {
  int interCus = 0;
  int skipCus = 0;
  int mergePus = 0;
  int amvpPus = 0;
  int biPus = 0;
  int asymmetricPus = 0;  // PUs of the asymmetric part modes
  int weightedSlices = 0;  // explicit weights other than the default
  int temporalSlices = 0;  // slices with temporal candidates
  int longTermEntries = 0;
};

class ReconWalker {
 public:
  ReconWalker();
  ~ReconWalker();
  void putStream(const std::vector<uint8_t>& annexB);
  void put(const std::vector<uint8_t>& nal);
  // Ends the last picture and sorts the pictures into output order.
  void finish();

  EntropyWalker walker;
  std::vector<DecodedPicture> pictures;
  InterStats inter;

 private:
  void startPicture(const tz7_Sps& sps, const tz7_Pps& pps, const SliceHeader& header);
  void endPicture();
  const wqkhevc::ReconReferences* referencesFor(const CtuVisit& ctu);
  void reconstruct(const CtuVisit& ctu);
  void count(const CtuVisit& ctu);

  wqkhevc::DecoderMemoryAllocator memory_;
  wqkhevc::PictureOrder order_;
  wqkhevc::Dpb dpb_;
  uint8_t nalType_ = 0;
  uint8_t temporalId_ = 0;
  int sequence_ = -1;
  int64_t keptSamples_ = 0;
  wqkhevc::SharedPicture current_;
  std::vector<wqkhevc::NeighbourPu> motionGrid_;
  wqkhevc::ReconReferences references_;
  std::vector<uint32_t> motionBlock_ = std::vector<uint32_t>(2 * wqkhevc::kMaxPusPerCtu);

  wqkhevc::LcuDecoder<uint8_t> decoder8_;
  wqkhevc::LcuDecoder<uint16_t> decoder16_;
  std::unique_ptr<wqkhevc::ScalingMatrix> scaling_ = std::make_unique<wqkhevc::ScalingMatrix>();
  std::unique_ptr<wqkhevc::ReconPicture> target_;
};

}  // namespace hevc_test
