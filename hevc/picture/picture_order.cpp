/*
 * Extends the POC bits of a slice to a full picture order count and decides which RASL pictures to
 * skip. derive comes first, since skipLeading compares full POCs with the last IRAP picture and a
 * limit set where decoding began.
 */
#include "hevc/picture/picture_order.h"

namespace wqkhevc {

int32_t PictureOrder::derive(uint8_t type, uint8_t temporalId, uint32_t lsb, int log2MaxPocLsb) {
  int32_t poc;
  if (isIdr(type)) {
    poc = 0;
  } else {
    const int64_t maxLsb = int64_t{1} << log2MaxPocLsb;
    // Division truncating toward zero, as the pictures before may have a
    // negative POC.
    const int64_t prevLsb = prevTid0Poc_ % maxLsb;
    const int64_t prevMsb = prevTid0Poc_ / maxLsb * maxLsb;
    int64_t msb = prevMsb;
    // The MSB is chosen so that the POC lands nearest the previous one. With maxLsb 16, previous
    // POC 14 and lsb 1, the gap 13 is at least 8, so the result is 17; previous POC -3 and lsb 14
    // give -2.
    if (lsb < prevLsb && prevLsb - lsb >= maxLsb / 2) {
      msb = prevMsb + maxLsb;
    } else if (lsb > prevLsb && lsb - prevLsb > maxLsb / 2) {
      msb = prevMsb - maxLsb;
    }
    if (isBla(type) || (isCra(type) && sequenceStart_)) msb = 0;
    poc = static_cast<int32_t>(msb + lsb);
  }
  if (isIrap(type)) sequenceStart_ = false;
  // Odd types below 16 are reference pictures; 7 and 9 are the leading ones, which must not become
  // the base for later POCs.
  const bool subLayerReference = type < 16 && (type & 1) && type != 7 && type != 9;
  if (temporalId == 0 && (isIrap(type) || subLayerReference)) prevTid0Poc_ = poc;
  return poc;
}

bool PictureOrder::skipLeading(uint8_t type, int32_t poc) {
  if (isRasl(type)) return (skipRasl_ && poc < lastIrapPoc_) || poc < raslLimit_;
  if (isIdr(type)) {
    lastIrapPoc_ = poc;
    skipRasl_ = false;
    raslLimit_ = INT_MIN;
  } else if (isBla(type)) {
    lastIrapPoc_ = poc;
    skipRasl_ = true;
    // INT_MAX means no IRAP picture has come since the start. If a CRA at POC 32 is first, RASL
    // pictures below 32 are skipped from then on; a later CRA at 64 leaves the limit at 32, so its
    // RASL picture 62 is kept.
    if (raslLimit_ == INT_MAX) raslLimit_ = poc;
  } else if (isCra(type)) {
    lastIrapPoc_ = poc;
    skipRasl_ = false;
    if (raslLimit_ == INT_MAX) raslLimit_ = poc;
  }
  return false;
}

void PictureOrder::endOfSequence() {
  lastIrapPoc_ = 0;
  raslLimit_ = INT_MAX;
  sequenceStart_ = true;
}

}  // namespace wqkhevc
