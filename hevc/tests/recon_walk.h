// Intra pictures reconstructed the way the slice data decoder will drive
// reconstruction: every CTU handed to an LcuDecoder right after its syntax
// is decoded, in decoding order, into planes of the coded picture size. The
// suffix picture-hash SEI of each picture is kept beside it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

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

class ReconWalker {
 public:
  ReconWalker();
  void putStream(const std::vector<uint8_t>& annexB);
  void put(const std::vector<uint8_t>& nal);
  void finish();

  EntropyWalker walker;
  std::vector<DecodedPicture> pictures;

 private:
  void startPicture(const tz7_Sps& sps, const tz7_Pps& pps);
  void reconstruct(const CtuVisit& ctu);

  wqkhevc::LcuDecoder<uint8_t> decoder8_;
  wqkhevc::LcuDecoder<uint16_t> decoder16_;
  std::unique_ptr<wqkhevc::ScalingMatrix> scaling_ = std::make_unique<wqkhevc::ScalingMatrix>();
  std::unique_ptr<wqkhevc::ReconPicture> target_;
};

}  // namespace hevc_test
