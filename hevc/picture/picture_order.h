// Picture order counts (H.265 8.3.1) and the decision which leading
// pictures cannot be decoded: the state the slice handling keeps between
// pictures, apart from the decoder so that it can be tested alone.
#pragma once

#include <climits>
#include <cstdint>

namespace wqkhevc {

class PictureOrder {
 public:
  // The POC of an independent slice of a new picture of NAL unit type
  // `nalType`; the picture becomes prevTid0Pic where the standard says so.
  int32_t derive(uint8_t nalType, uint8_t temporalId, uint32_t pocLsb, int log2MaxPocLsb);
  // True when a RASL picture with this POC must be skipped; otherwise the
  // leading-picture state takes the picture into account.
  bool skipLeading(uint8_t nalType, int32_t poc);
  // End of sequence or of bitstream: the next IRAP picture starts anew.
  void endOfSequence();
  // A recovery point before the first picture: decoding starts there.
  void startAtRecoveryPoint() { prevTid0Poc_ = 0; }

 private:
  int32_t prevTid0Poc_ = 0;
  // The next IRAP picture has NoRaslOutputFlag 1 (first in the stream or
  // after an end of sequence): its POC MSB is 0.
  bool sequenceStart_ = true;
  int32_t lastIrapPoc_ = INT_MIN;
  int32_t raslLimit_ = INT_MAX;
  bool skipRasl_ = false;
};

inline bool isIrap(uint8_t type) { return type >= 16 && type <= 23; }
inline bool isIdr(uint8_t type) { return type == 19 || type == 20; }
inline bool isBla(uint8_t type) { return type >= 16 && type <= 18; }
inline bool isCra(uint8_t type) { return type == 21; }
inline bool isRasl(uint8_t type) { return type == 8 || type == 9; }

}  // namespace wqkhevc
