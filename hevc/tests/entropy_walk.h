// Walks the CTU syntax of every slice segment of a stream without
// reconstructing anything, the way the slice data decoder feeds the
// entropy decoder, and checks what a conforming stream guarantees: every
// slice segment ends at its end_of_slice_segment_flag with only
// cabac_zero_words after it, every substream ends exactly where the next
// entry point says, and the segments of a picture cover each CTB once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "hevc/entropy/entropy_decoder.h"
#include "hevc/tests/syntax_harness.h"

namespace hevc_test {

// One CTU whose syntax was just decoded, handed over in decoding order.
struct CtuVisit {
  const tz7_Sps& sps;
  const tz7_Pps& pps;
  const SliceHeader& slice;  // the independent segment's header
  uint32_t sliceAddress;     // the slice's first CTB
  bool segmentStart;         // the first CTU of a slice segment
  int ctbX;
  int ctbY;
  wqkhevc::CtuSyntax& record;  // reconstruction writes merge PUs' reference indices back
  const wqkhevc::CtuCoefficients& levels;
};

struct WalkStats {
  int pictures = 0;
  int segments = 0;
  int ctus = 0;
  int cus = 0;
  int tus = 0;
  int substreams = 0;
  int pcmCus = 0;
};

class EntropyWalker {
 public:
  explicit EntropyWalker(bool keepRecords = false) : keepRecords_(keepRecords) {}

  // A parameter set is stored, a slice segment walked; other units are
  // ignored.
  void put(const std::vector<uint8_t>& nal);
  void putStream(const std::vector<uint8_t>& annexB);
  // Checks the last picture's coverage.
  void finish();

  // What went wrong, one line each; empty for a conforming stream.
  std::vector<std::string> failures;
  WalkStats stats;
  // With keepRecords: the last picture's CTU records and coefficient
  // blocks (luma, Cb, Cr of 4096 entries each) in CTB raster order.
  std::vector<wqkhevc::CtuSyntax> records;
  std::vector<int16_t> coefficients;
  std::vector<int32_t> averageQp;
  // The SPS of the last picture.
  tz7_Sps sps{};
  // Called for every CTU walked, and at every picture's first segment. A
  // CTU observer takes over the coefficient blocks: it leaves them zero.
  std::function<void(const CtuVisit&)> onCtu;
  std::function<void(const tz7_Sps&, const tz7_Pps&, const SliceHeader&)> onPicture;
  SyntaxHarness& harness() { return harness_; }

 private:
  void walkSegment(const std::vector<uint8_t>& nal);
  void walkSegmentData(const std::vector<uint8_t>& nal);
  void startPicture(const tz7_Sps& sps);
  void fail(const std::string& what);

  bool keepRecords_;
  SyntaxHarness harness_;
  wqkhevc::EntropyBsReader reader_;
  wqkhevc::EntropyDecoder decoder_;
  SliceHeader independent_{};
  bool haveIndependent_ = false;
  uint32_t sliceAddress_ = 0;
  std::vector<uint8_t> aboveLine_;
  std::vector<int> covered_;
  uint32_t widthInCtbs_ = 0;
  bool inPicture_ = false;
  std::string where_;
  std::vector<int16_t> scratch_ = std::vector<int16_t>(3 * 4096);
  wqkhevc::CtuSyntax scratchRecord_{};
};

}  // namespace hevc_test
