// P and I pictures of 16x16 CTBs, each CTB one coding unit that is either
// PCM (known samples) or skipped (a copy of the co-located block of the
// first reference: the only merge candidate is a zero vector), written bin
// by bin with the test-side arithmetic coder. Every slice segment carries
// its own reference set and list length, so a stream can give the slices of
// one picture different sets, as only a damaged or crafted stream does. No
// loop filter touches the samples: what a picture holds follows from the
// stream alone.
#pragma once

#include <cstdint>
#include <vector>

namespace hevc_test {

struct InterPcmFormat {
  int width = 64;  // multiples of 16
  int height = 64;
  uint32_t spsId = 0;
  uint32_t ppsId = 0;  // names spsId
};

struct InterPcmSegment {
  int address = 0;  // first CTB, raster; the segment runs to the next one's
  bool dependent = false;
  // Independent segments: the slice type, and for pictures other than IDR
  // the reference set (delta POCs, negative ones nearest first, those in
  // `unused` not used by the picture) and the number of list entries.
  bool intra = false;
  std::vector<int> deltas;
  std::vector<int> unused;
  int activeRefs = 1;
  // The header alone, as a segment cut short (the contexts of the segments
  // after it go on as if its data were there).
  bool cut = false;
};

struct InterPcmPicture {
  uint8_t nalType = 1;
  uint32_t pocLsb = 0;
  int content = 0;           // which PCM samples (interPcmSample)
  std::vector<int> skipped;  // CTBs coded as skipped CUs; in P slices only
  std::vector<InterPcmSegment> segments = {InterPcmSegment{}};
};

// VPS, SPS and PPS.
std::vector<std::vector<uint8_t>> interPcmParameterSets(const InterPcmFormat& format);
// The picture's slice segments.
std::vector<std::vector<uint8_t>> interPcmPicture(const InterPcmFormat& format, const InterPcmPicture& picture);

// The sample a PCM CTB of a picture of `content` holds at (x, y) of a plane.
int interPcmSample(int content, int plane, int x, int y);

}  // namespace hevc_test
