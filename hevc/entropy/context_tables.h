// The fixed tables of the arithmetic decoder: where each syntax element's
// contexts sit in a context set, their initialisation values, and the
// probability-state tables. A context is one byte, pStateIdx << 1 | valMps,
// so that one index reaches every table below.
#pragma once

#include <cstdint>

namespace wqkhevc {

// First context of each group in a context set, in storage order.
enum ContextIndex : uint16_t {
  kCtxSplitCu = 0,             // 3, by deeper neighbours
  kCtxCuSkip = 3,              // 3, by skipped neighbours
  kCtxMergeFlag = 6,           // 1
  kCtxMergeIdx = 7,            // 1, first bin
  kCtxPartMode = 8,            // 4, bins 0 to 2
  kCtxPredMode = 12,           // 1
  kCtxPrevIntraLuma = 13,      // 1
  kCtxIntraChroma = 14,        // 2, one used
  kCtxCuQpDelta = 16,          // 3, two used
  kCtxInterPredIdc = 19,       // 5
  kCtxRefIdx = 24,             // 2
  kCtxMvdGreater = 26,         // greater0, greater1
  kCtxCbfLuma = 28,            // 5, two used
  kCtxCbfChroma = 33,          // 5
  kCtxSplitTransform = 38,     // 3
  kCtxRqtRootCbf = 41,         // 1
  kCtxCodedSubBlock = 42,      // 2 luma, 2 chroma
  kCtxSigCoeff = 46,           // 27 luma, 15 chroma, 2 transform-skip
  kCtxLastX = 90,              // 15 luma, 15 chroma (3 used)
  kCtxLastY = 120,             // as x
  kCtxGreater1 = 150,          // 16 luma, 8 chroma
  kCtxGreater2 = 174,          // 4 luma, 2 chroma
  kCtxMvpFlag = 180,           // 2, one used
  kCtxAmpBin = 182,            // 1
  kCtxSaoMerge = 183,          // 1
  kCtxSaoType = 184,           // 1
  kCtxTransformSkip = 185,     // luma, chroma
  kCtxTransquantBypass = 187,  // 1
  kCtxExplicitRdpcm = 188,     // luma, chroma
  kCtxExplicitRdpcmDir = 190,  // luma, chroma
  kCtxResScale = 192,          // 4 per chroma component, then the two signs
  kCtxChromaQpOffsetFlag = 202,
  kCtxChromaQpOffsetIdx = 203,
  kContextCount = 204
};

// Initialisation values of a whole context set, by row: 0 for B slices, 1
// for P, 2 for I (the row is slice_type XOR cabac_init_flag).
const uint8_t* contextInitValues(int row);

struct CabacStateTables {
  // rangeTabLps by context byte (each pStateIdx row twice) and qRangeIdx.
  uint8_t lps[128][4];
  // The context byte after an MPS and after an LPS.
  uint8_t nextMps[128];
  uint8_t nextLps[128];
  // Renormalisation shift after an LPS, by LPS range >> 3.
  uint8_t lpsShift[32];
};
extern const CabacStateTables kCabacStates;

// sigCtx of the positions of a 4x4 block, raster order (H.265 9.3.4.2.5).
extern const uint8_t kSigCtxMap4x4[16];

}  // namespace wqkhevc
