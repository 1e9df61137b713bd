// The per-CTU records the syntax decoder writes and reconstruction, the
// loop filters, concealment and the CTU-data export read. The picture keeps
// one of each per CTB; they are never cleared between pictures, so a field
// a CTU does not write keeps an older value.
#pragma once

#include <cstdint>

namespace wqkhevc {

// SaoParams.merge
enum : uint8_t { kSaoMergeLeft = 1 << 0, kSaoMergeUp = 1 << 1 };
// SaoParams types
enum : uint8_t { kSaoOff = 0, kSaoBand = 1, kSaoEdge = 2 };

struct SaoParams {
  uint8_t merge;
  uint8_t typeLuma;
  uint8_t typeChroma;
  uint8_t eoClassLuma;
  uint8_t eoClassChroma;
  uint8_t bandPosition[3];
  // Unscaled; edge offsets carry their fixed signs (+, +, -, -).
  int8_t offset[3][4];
};

enum PartMode : uint8_t {
  kPart2Nx2N = 0,
  kPart2NxN = 1,
  kPartNx2N = 2,
  kPartNxN = 3,
  kPart2NxnU = 4,
  kPart2NxnD = 5,
  kPartnLx2N = 6,
  kPartnRx2N = 7
};

// The prediction blocks of an inter CU of size s by part mode: their count
// and each one's x, y, width and height inside the CU.
struct PartGeometry {
  int count;
  int box[4][4];
};

constexpr PartGeometry partGeometry(int partMode, int s) {
  const int h = s / 2;
  const int q = s / 4;
  switch (partMode) {
    case kPart2NxN:
      return {2, {{0, 0, s, h}, {0, h, s, h}}};
    case kPartNx2N:
      return {2, {{0, 0, h, s}, {h, 0, h, s}}};
    case kPartNxN:
      return {4, {{0, 0, h, h}, {h, 0, h, h}, {0, h, h, h}, {h, h, h, h}}};
    case kPart2NxnU:
      return {2, {{0, 0, s, q}, {0, q, s, s - q}}};
    case kPart2NxnD:
      return {2, {{0, 0, s, s - q}, {0, s - q, s, q}}};
    case kPartnLx2N:
      return {2, {{0, 0, q, s}, {q, 0, s - q, s}}};
    case kPartnRx2N:
      return {2, {{0, 0, s - q, s}, {s - q, 0, q, s}}};
    default:
      return {1, {{0, 0, s, s}}};
  }
}

enum CuPredMode : uint8_t { kPredInter = 0, kPredIntra = 1, kPredSkip = 2 };

// CuRecord.flags
enum : uint8_t { kCuTransquantBypass = 1 << 0 };

struct CuRecord {
  uint32_t position;  // x in the CTU (luma samples) << 16 | y
  uint8_t log2Size;
  uint8_t partMode;
  uint8_t predMode;
  uint8_t flags;
  uint8_t chromaQpOffset;  // cu_chroma_qp_offset_idx + 1, 0 for none
  int8_t qpY;
};

// The intra chroma modes as coded; same-as-luma is kept apart from the
// modes it can equal.
enum : uint8_t { kChromaModeSameAsLuma = 36 };

// PuRecord.flags
enum : uint8_t { kPuPcm = 1 << 0, kPuMerge = 1 << 1 };

enum InterPredIdc : uint8_t { kPredL0 = 0, kPredL1 = 1, kPredBi = 2 };

struct PuRecord {
  uint8_t intraModeY;  // 1 (DC) for a PCM CU
  uint8_t intraModeC;  // 0, 26, 10, 1, 34, or kChromaModeSameAsLuma
  uint8_t interPredIdc;
  uint8_t mergeIdx;
  uint8_t refIdx[2];
  int16_t mvd[2][2];  // list, then x and y
  uint8_t mvpFlag[2];
  uint8_t flags;
};

enum RdpcmMode : uint8_t { kRdpcmNone = 0, kRdpcmHorizontal = 1, kRdpcmVertical = 2 };

// One transform unit. Positions follow from the CU, the depths and z-order.
// For 4x4 luma units outside 4:4:4 the chroma blocks of the four siblings
// belong to the first sibling's record.
struct TuRecord {
  // Bit trafoDepth: the unit's own flag. cbfLuma bit k (k below the unit's
  // depth): some unit of the enclosing node of depth k has luma residual.
  // cbfCb / cbfCr bit k: the flag of the enclosing node of depth k.
  uint8_t cbfLuma;
  uint8_t cbfCb;
  uint8_t cbfCr;
  uint8_t trafoDepth;
  // Bit 0 luma, then one bit per chroma block, Cb blocks before Cr blocks.
  uint8_t transformSkip;
  uint8_t cbfCbLower;  // 4:2:2: the lower chroma blocks
  uint8_t cbfCrLower;
  int8_t resScaleVal[2];
  uint8_t rdpcm[3];
};

inline constexpr int kMaxCusPerCtu = 64;
inline constexpr int kMaxPusPerCtu = 256;
inline constexpr int kMaxTusPerCtu = 256;

struct CtuSyntax {
  uint8_t end_of_slice;
  SaoParams sao;
  uint16_t cuCount;
  uint16_t puCount;
  uint16_t tuCount;
  CuRecord cu[kMaxCusPerCtu];
  PuRecord pu[kMaxPusPerCtu];
  TuRecord tu[kMaxTusPerCtu];
};

// Where a CTU's coefficient levels and PCM samples go: each transform unit
// takes its square in decoding order, row by row. Only significant levels
// are written; whoever consumes the buffers leaves them zero.
struct CtuCoefficients {
  int16_t* luma;
  int16_t* cb;  // null in 4:0:0
  int16_t* cr;
};

struct CtuOwner {
  int16_t sliceId;  // -1: not decoded, or failed
  int16_t tileId;   // the tile's index, tiles counted in raster order
  int16_t reconstructed;
  int32_t averageQpY;
  int32_t area;  // luma samples the average was taken over
};

// The area-weighted QpY of a CTU.
struct QpAverage {
  int32_t sum = 0;
  int32_t area = 0;
  int32_t average = 0;

  void reset() { *this = QpAverage{}; }
  void add(int qpY, int log2Size) {
    sum += qpY << (2 * log2Size);
    area += 1 << (2 * log2Size);
  }
  void compute() { average = area != 0 ? sum / area : 0; }
};

}  // namespace wqkhevc
