// scaling_list_data() (H.265 7.3.4).
#include "hevc/syntax/header_parser.h"

namespace wqkhevc {

void HeaderParser::parseScalingListData(ScalingListData& lists) {
  lists = ScalingListData{};
  int written = 0;
  for (int sizeId = 0; sizeId < 4; ++sizeId) {
    for (int matrixId = 0; matrixId < kScalingMatrices[sizeId]; ++matrixId) {
      if (!reader_.readFlag()) {
        // A copy of an earlier matrix of the same size (or the default for
        // delta 0): it must not reach before the first one.
        const uint32_t delta = reader_.readUe();
        if (delta > static_cast<uint32_t>(matrixId)) throw CorruptedBitstreamExpt();
        lists.predMatrixIdDelta[sizeId][matrixId] = static_cast<uint8_t>(delta);
        continue;
      }
      lists.predModeBits[sizeId] |= static_cast<uint8_t>(1 << matrixId);
      int64_t next = 8;
      if (sizeId > 1) {
        const int32_t dcMinus8 = reader_.readSe();
        if (dcMinus8 < -7 || dcMinus8 > 247) throw CorruptedBitstreamExpt();
        next = dcMinus8 + 8;
        lists.dc[sizeId - 2][matrixId] = static_cast<uint8_t>(next);
      }
      for (int i = 0; i < kScalingCoefficients[sizeId]; ++i) {
        next = ((next + reader_.readSe()) % 256 + 256) % 256;
        lists.coded[written++] = static_cast<uint8_t>(next);
      }
    }
  }
}

}  // namespace wqkhevc
