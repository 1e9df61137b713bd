// Streams of I, P and B pictures written by the test-side coder, with any
// reference picture set, long-term entries and list modification the slice
// header can carry, in one slice segment or several. CTBs are 16x16; each
// holds one coding unit or four 8x8 ones: PCM units of known content
// (pcmSample with the picture's own seed), skipped units that take a merge
// candidate, or units with coded motion (reference indices, vector
// differences, predictor flags) and no residual. Which reference a unit
// reads decides what it shows, so a wrong reference marking or list shows
// in the decoded picture.
#pragma once

#include <cstdint>
#include <vector>

#include "hevc/tests/syntax_writer.h"

namespace hevc_test {

struct InterCu {
  enum Kind : uint8_t { kPcm, kSkip, kAmvp };
  Kind kind = kPcm;
  int mergeIdx = 0;  // kSkip
  // kAmvp: 0 list 0, 1 list 1, 2 both (B slices).
  int predIdc = 0;
  int refIdx[2] = {0, 0};
  int mvd[2][2] = {};  // quarter samples
  int mvpFlag[2] = {0, 0};
};

InterCu pcmCu();
InterCu skipCu(int mergeIdx);
InterCu amvpCu(int list, int refIdx, int mvdX, int mvdY, int mvpFlag = 0);
InterCu biCu(int refIdx0, int mvdX0, int mvdY0, int refIdx1, int mvdX1, int mvdY1, int mvpFlags = 0);

// A slice segment after a picture's first, from its first CTB (raster
// order). An independent one has a header of its own (`slice`), which
// repeats the picture's reference set but may have lists, slice type and
// filter switches of its own (a crafted stream: another set). A dependent
// one carries on the slice before it, header fields and coding contexts;
// its `slice` is not read. A segment that is `cut` is its header alone, as
// if cut short after it: the segments after it are coded as if its data
// were there.
struct InterSlice {
  int address = 0;
  SliceSyntax slice;
  bool dependent = false;
  bool cut = false;
};

InterSlice dependentSegment(int address);

struct InterPicture {
  // Everything but the slice data, which the writer makes from `ctbs`.
  SliceSyntax slice;
  int seed = 0;  // of the PCM units
  // CTB k (raster order) is ctbs[k % size]: one entry fills it with one
  // 16x16 unit, four split it into 8x8 ones in z order.
  std::vector<std::vector<InterCu>> ctbs;
  std::vector<InterSlice> laterSlices;  // in address order
};

struct InterStream {
  VpsSyntax vps;
  SpsSyntax sps;
  PpsSyntax pps;
  std::vector<InterPicture> pictures;
};

// Pictures of width x height (multiples of 16), 4:2:0 at 8 bits, with
// PCM, long-term pictures and temporal motion vector prediction allowed,
// 4-bit POC LSBs, no SAO, and a buffer of `dpbSize` pictures of which up
// to `reorder` wait for output.
InterStream interStreamBase(int width, int height, int dpbSize, int reorder);

// VPS, SPS, PPS, then each picture's slice segments.
std::vector<std::vector<uint8_t>> writeInterStream(const InterStream& stream);
// One picture's slice segments alone, for a stream that goes back to
// parameter sets sent before.
std::vector<std::vector<uint8_t>> writeInterPicture(const InterStream& stream, const InterPicture& picture);

}  // namespace hevc_test
