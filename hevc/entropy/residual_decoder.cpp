/*
 * Turns the bins of one transform block into signed levels, working backwards from the last
 * significant position to the DC sub-block. The SPS switches that prepare() stores steer every
 * later decode() call, so it has to run first when they change. For each 4x4 sub-block, decode()
 * reads significance, the greater-than-1 and greater-than-2 flags, the signs and then the
 * remainders; the arithmetic decoder is sequential, so that order is fixed. Contexts depend on
 * sub-blocks decoded earlier in the block, while the Rice statistics live in the SbacDecoder and
 * carry over between blocks. Positions without a significant level are not written and keep what
 * the buffer held.
 */
#include "hevc/entropy/residual_decoder.h"

#include <algorithm>
#include <utility>

#include "hevc/entropy/scan_order.h"

namespace wqkhevc {
namespace {

// sigCtx of a position in a block larger than 4x4 before the size and
// colour offsets, by the coded flags of the sub-blocks to the right (bit 0)
// and below (bit 1), and the position in the sub-block (9.3.4.2.5).
int sigCtxInSubBlock(int prevCsbf, int xP, int yP) {
  // A coded right neighbour favours the top rows and a coded lower one the left columns: with
  // prevCsbf 1, (3,0) gives 2 but (0,2) gives 0.
  switch (prevCsbf) {
    case 0:
      return xP + yP == 0 ? 2 : xP + yP < 3 ? 1 : 0;
    case 1:
      return yP == 0 ? 2 : yP == 1 ? 1 : 0;
    case 2:
      return xP == 0 ? 2 : xP == 1 ? 1 : 0;
    default:
      return 2;
  }
}

// The 64-bit input matters: a long escape prefix yields levels far beyond 16 bits, and these
// saturate instead of wrapping.
int16_t clampLevel(int64_t level) { return static_cast<int16_t>(std::clamp<int64_t>(level, -32768, 32767)); }

}  // namespace

void ResidualDecoder::prepare(const SliceCodingParams& params) {
  transformSkipContexts_ = params.sps_tools & kSpsToolTransformSkipContexts;
  persistentRice_ = params.sps_tools & kSpsToolPersistentRice;
  bypassAlignment_ = params.sps_tools & kSpsToolBypassAlignment;
}

uint32_t ResidualDecoder::decodeRemaining(SbacDecoder& sbac, int riceParam) {
  int prefix = 0;
  while (prefix < 32 && sbac.decodeBypass()) ++prefix;
  // A level of 16 bits never needs a longer prefix; a longer one would not
  // fit the arithmetic below.
  if (prefix > 28) throw CorruptedBitstreamExpt();
  // Up to prefix 3 this is a plain Rice code; beyond it each extra prefix bin doubles the
  // interval. The ranges join without gaps: with riceParam 1, prefix 3 covers 6 to 7, and prefix 4
  // has base (2 + 2) << 1 = 8 plus two bits, so 8 to 11.
  if (prefix <= 3) return (static_cast<uint32_t>(prefix) << riceParam) + sbac.decodeBypassBins(riceParam);
  const uint32_t base = ((uint32_t{1} << (prefix - 3)) + 2) << riceParam;
  return base + sbac.decodeBypassBins(prefix - 3 + riceParam);
}

void ResidualDecoder::decode(SbacDecoder& s, const ResidualBlock& b) {
  const int log2 = b.log2Size;
  const int size = 1 << log2;
  const bool chroma = b.cIdx > 0;

  // last_sig_coeff_x/y_prefix and suffix (9.3.4.2.3).
  const int ctxOffset = chroma ? 15 : 3 * (log2 - 2) + ((log2 - 1) >> 2);
  // The shift lets neighbouring prefix bins share a context, keeping the sizes apart: 16x16 luma
  // uses 6 to 9, 32x32 luma 10 to 14, and chroma starts at 15.
  const int ctxShift = chroma ? log2 - 2 : (log2 + 1) >> 2;
  const int cMax = (log2 << 1) - 1;
  int prefixX = 0;
  while (prefixX < cMax && s.decodeBin(kCtxLastX + ctxOffset + (prefixX >> ctxShift))) ++prefixX;
  int prefixY = 0;
  while (prefixY < cMax && s.decodeBin(kCtxLastY + ctxOffset + (prefixY >> ctxShift))) ++prefixY;
  // Prefixes above 3 name an interval that suffix bits refine: prefix 5 has one bit and gives 2 *
  // 3 = 6 or 7. Both prefixes precede both suffixes in the stream, so x and y are completed here,
  // x first.
  const auto position = [&s](int prefix) {
    if (prefix <= 3) return prefix;
    const int bits = (prefix >> 1) - 1;
    return (1 << bits) * (2 + (prefix & 1)) + static_cast<int>(s.decodeBypassBins(bits));
  };
  int lastX = position(prefixX);
  int lastY = position(prefixY);
  // With the vertical scan the two coordinates are transmitted exchanged.
  if (b.scanIdx == kScanVertical) std::swap(lastX, lastY);

  const int log2SubBlocks = log2 - 2;
  const ScanPosition* subScan = scanOrder(log2SubBlocks, b.scanIdx);
  const ScanPosition* posScan = scanOrder(2, b.scanIdx);
  // The sub-block and the position in it of the last significant level.
  const int subBlocksPerSide = 1 << log2SubBlocks;
  // The search ends because cMax keeps both coordinates inside the block: for 4x4 it is 3, for
  // 32x32 prefix 9 reaches at most 31.
  int lastSubBlock = subBlocksPerSide * subBlocksPerSide - 1;
  while (subScan[lastSubBlock].x != lastX >> 2 || subScan[lastSubBlock].y != lastY >> 2) --lastSubBlock;
  int lastScanPos = 15;
  while (posScan[lastScanPos].x != (lastX & 3) || posScan[lastScanPos].y != (lastY & 3)) --lastScanPos;

  const bool flatSigContext = transformSkipContexts_ && (b.transformSkip || b.transquantBypass);
  const int sbType = (chroma ? 0 : 2) + (b.transformSkip || b.transquantBypass ? 1 : 0);
  uint64_t codedSubBlocks = 0;  // bit yS * 8 + xS
  const auto coded = [&codedSubBlocks](int xS, int yS) {
    return xS < 8 && yS < 8 && ((codedSubBlocks >> (yS * 8 + xS)) & 1) != 0;
  };
  bool firstGreater1SubBlock = true;
  int lastGreater1Ctx = 1;

  for (int i = lastSubBlock; i >= 0; --i) {
    const int xS = subScan[i].x;
    const int yS = subScan[i].y;
    const int prevCsbf = (xS + 1 < subBlocksPerSide && coded(xS + 1, yS) ? 1 : 0) |
                         (yS + 1 < subBlocksPerSide && coded(xS, yS + 1) ? 2 : 0);
    bool inferDc = false;
    bool subBlockCoded = true;
    // The last sub-block and the DC one carry no flag and count as coded. Elsewhere a set flag
    // promises at least one level, which inferDc tracks.
    if (i < lastSubBlock && i > 0) {
      const int ctx = kCtxCodedSubBlock + (prevCsbf != 0 ? 1 : 0) + (chroma ? 2 : 0);
      subBlockCoded = s.decodeBin(ctx);
      inferDc = true;
    }
    if (subBlockCoded) codedSubBlocks |= uint64_t{1} << (yS * 8 + xS);

    // Significant positions in decoding order (scan position descending).
    uint8_t sigPos[16];
    int numSig = 0;
    int n = 15;
    if (i == lastSubBlock) {
      sigPos[numSig++] = static_cast<uint8_t>(lastScanPos);
      n = lastScanPos - 1;
    }
    if (subBlockCoded) {
      for (; n >= 0; --n) {
        const int xP = posScan[n].x;
        const int yP = posScan[n].y;
        // Nothing was significant at positions 15 to 1 of a flagged sub-block, so position 0 must
        // be, and no bin is read for it.
        if (n == 0 && inferDc) {
          sigPos[numSig++] = 0;
          break;
        }
        int sigCtx;
        if (flatSigContext) {
          // Other luma contexts of blocks above 4x4 end at 21 + 3 + 2 = 26 and chroma ones at 27 +
          // 14 = 41; the flat ones sit behind them at 42 and 27 + 16 = 43.
          sigCtx = chroma ? 16 : 42;
        } else if (log2 == 2) {
          sigCtx = kSigCtxMap4x4[(yP << 2) + xP];
        } else if (xS == 0 && yS == 0 && n == 0) {
          sigCtx = 0;
        } else {
          sigCtx = sigCtxInSubBlock(prevCsbf, xP, yP);
          if (!chroma) {
            if (xS > 0 || yS > 0) sigCtx += 3;
            sigCtx += log2 == 3 ? (b.scanIdx == kScanDiagonal ? 9 : 15) : 21;
          } else {
            sigCtx += log2 == 3 ? 9 : 12;
          }
        }
        if (s.decodeBin(kCtxSigCoeff + (chroma ? 27 + sigCtx : sigCtx))) {
          sigPos[numSig++] = static_cast<uint8_t>(n);
          inferDc = false;
        }
      }
    }
    if (numSig == 0) continue;

    // coeff_abs_level_greater1_flag for the first eight, greater2 for the
    // first of those that is set (9.3.4.2.6, 9.3.4.2.7).
    int ctxSet = (i == 0 || chroma) ? 0 : 2;
    // A 0 left by the previous sub-block that had levels means one of its greater1 flags was set,
    // so larger levels are expected here too.
    if (!firstGreater1SubBlock && lastGreater1Ctx == 0) ++ctxSet;
    firstGreater1SubBlock = false;
    int greater1Ctx = 1;
    uint8_t greater1[16] = {};
    int firstGreater1 = -1;
    bool escapeData = numSig > 8;
    const int flags = std::min(numSig, 8);
    for (int k = 0; k < flags; ++k) {
      const int ctx = kCtxGreater1 + ctxSet * 4 + std::min(3, greater1Ctx) + (chroma ? 16 : 0);
      greater1[k] = static_cast<uint8_t>(s.decodeBin(ctx));
      if (greater1[k]) {
        greater1Ctx = 0;
        if (firstGreater1 < 0) {
          firstGreater1 = k;
        } else {
          escapeData = true;
        }
      } else if (greater1Ctx > 0) {
        ++greater1Ctx;
      }
    }
    lastGreater1Ctx = greater1Ctx;
    uint8_t greater2 = 0;
    if (firstGreater1 >= 0) {
      greater2 = static_cast<uint8_t>(s.decodeBin(kCtxGreater2 + ctxSet + (chroma ? 4 : 0)));
      if (greater2) escapeData = true;
    }

    const bool signHidden = b.signHidingAllowed && sigPos[0] - sigPos[numSig - 1] > 3;
    // Must come before the signs, since they and the remainders form the aligned bypass run.
    if (bypassAlignment_ && escapeData) s.alignBypass();
    const int signCount = numSig - (signHidden ? 1 : 0);
    // Left-aligned so that sign k is reached by shifting k places; the zero case avoids a shift by
    // 32.
    const uint32_t signs = signCount > 0 ? s.decodeBypassBins(signCount) << (32 - signCount) : 0;

    // coeff_abs_level_remaining with the Rice parameter of 9.3.3.11.
    // The parameter stays within 4: a larger one needs extended precision,
    // which the SPS check refuses.
    int riceParam = persistentRice_ ? std::min(s.statCoeff[sbType] / 4, 4) : 0;
    bool firstRemaining = true;
    int64_t sumAbs = 0;
    for (int k = 0; k < numSig; ++k) {
      const int baseLevel = 1 + greater1[k] + (k == firstGreater1 ? greater2 : 0);
      int64_t level = baseLevel;
      // A remainder follows only if the flags reached their maximum: 3 for the level with a
      // greater2 flag, 2 for the others among the first eight, 1 after those.
      if (baseLevel == (k < 8 ? (k == firstGreater1 ? 3 : 2) : 1)) {
        const uint32_t remaining = decodeRemaining(s, riceParam);
        if (persistentRice_ && firstRemaining) {
          int32_t& stat = s.statCoeff[sbType];
          // Only the first remainder of a sub-block adapts the statistic. With stat 4, a remainder
          // of 6 or more raises it and 0 lowers it.
          if (remaining >= (uint64_t{3} << (stat / 4))) {
            ++stat;
          } else if (2 * uint64_t{remaining} < (uint64_t{1} << (stat / 4)) && stat > 0) {
            --stat;
          }
        }
        firstRemaining = false;
        level += remaining;
        if (level > 3 * (int64_t{1} << riceParam)) riceParam = std::min(riceParam + 1, 4);
      }
      sumAbs += level;
      const int pos = sigPos[k];
      const int x = (xS << 2) + posScan[pos].x;
      const int y = (yS << 2) + posScan[pos].y;
      bool negative;
      if (k < signCount) {
        negative = (signs << k) >> 31;
      } else {
        // The hidden sign belongs to the final level, whose magnitude is already in sumAbs; an odd
        // sum means negative.
        negative = (sumAbs & 1) != 0;
      }
      b.levels[y * size + x] = clampLevel(negative ? -level : level);
    }
  }
}

}  // namespace wqkhevc
