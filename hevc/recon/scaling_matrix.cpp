/*
 * Expands scaling lists into full tables of list value times level scale, one per transform size,
 * matrix and qP remainder. build() settles each list in turn, as coded, copied from an earlier
 * matrix or default, stores it in raster order and hands it to buildFactors, which upsamples it
 * and records a pointer to the table. Those pointers refer to the object's own storage. Matrices
 * are handled in ascending order because a list may be predicted from one already settled.
 */
#include "hevc/recon/scaling_matrix.h"

#include <algorithm>

#include "hevc/entropy/scan_order.h"

namespace wqkhevc {
namespace {

// The default 8x8 lists in up-right diagonal order.
constexpr uint8_t kDefaultIntra[64] = {16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 17, 16, 17, 16, 17, 18,
                                       17, 18, 18, 17, 18, 21, 19, 20, 21, 20, 19, 21, 24, 22, 22, 24,
                                       24, 22, 22, 24, 25, 25, 27, 30, 27, 25, 25, 29, 31, 35, 35, 31,
                                       29, 36, 41, 44, 41, 36, 47, 54, 54, 47, 65, 70, 65, 88, 88, 115};
constexpr uint8_t kDefaultInter[64] = {16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 17, 17, 17, 17, 17, 18,
                                       18, 18, 18, 18, 18, 20, 20, 20, 20, 20, 20, 20, 24, 24, 24, 24,
                                       24, 24, 24, 24, 25, 25, 25, 25, 25, 25, 25, 28, 28, 28, 28, 28,
                                       28, 33, 33, 33, 33, 33, 41, 41, 41, 41, 54, 54, 54, 71, 71, 91};

// Places a list given in diagonal order into raster order.
void placeDiagonal(const uint8_t* diagonal, int sizeId, uint8_t* raster) {
  // Sizes above 8x8 are also described by 64 entries, so they use the 8x8 scan.
  const int log2 = sizeId == 0 ? 2 : 3;
  const ScanPosition* scan = scanOrder(log2, kScanDiagonal);
  for (int i = 0; i < (1 << (2 * log2)); ++i) raster[(scan[i].y << log2) + scan[i].x] = diagonal[i];
}

}  // namespace

void ScalingMatrix::build(const ScalingListData& lists) {
  const uint8_t* coded = lists.coded;
  for (int sizeId = 0; sizeId < 4; ++sizeId) {
    // 32x32 codes two matrices, intra and inter luma; they sit at matrixIds
    // 0 and 3 and predict from each other.
    const int coded32Step = sizeId == 3 ? 3 : 1;
    for (int index = 0; index < kScalingMatrices[sizeId]; ++index) {
      const int matrixId = index * coded32Step;
      uint8_t* list = lists_[sizeId][matrixId];
      // The coded lists lie back to back, so the read pointer advances only for matrices that
      // carry their own.
      if (lists.predModeBits[sizeId] & (1 << index)) {
        placeDiagonal(coded, sizeId, list);
        coded += kScalingCoefficients[sizeId];
        dc_[sizeId][matrixId] = sizeId >= 2 ? lists.dc[sizeId - 2][index] : 16;
      } else if (const int delta = lists.predMatrixIdDelta[sizeId][index]; delta != 0 && delta <= index) {
        // delta <= index keeps the reference inside the matrices already built. At 32x32, index 1
        // with delta 1 refers to matrixId 0. The DC value is inherited along with the list.
        const int reference = (index - delta) * coded32Step;
        std::copy_n(lists_[sizeId][reference], 64, list);
        dc_[sizeId][matrixId] = dc_[sizeId][reference];
      } else {
        const uint8_t* fallback = sizeId == 0 ? nullptr : matrixId < 3 ? kDefaultIntra : kDefaultInter;
        if (fallback != nullptr) {
          placeDiagonal(fallback, sizeId, list);
        } else {
          // The 4x4 default is flat, and only the first 16 entries of the list are used at this
          // size.
          std::fill_n(list, 16, uint8_t{16});
        }
        dc_[sizeId][matrixId] = 16;
      }
      buildFactors(sizeId, matrixId, list, dc_[sizeId][matrixId]);
    }
  }
  // The loop above fills only matrixIds 0 and 3 at 32x32; without these aliases a lookup for a
  // 32x32 chroma block would return null.
  for (int rem = 0; rem < 6; ++rem) {
    for (const int shared : {1, 2}) {
      factors_[3][rem][shared] = factors_[3][rem][0];
      factors_[3][rem][shared + 3] = factors_[3][rem][3];
    }
  }
}

void ScalingMatrix::buildFactors(int sizeId, int matrixId, const uint8_t* list, int dc) {
  const int size = 4 << sizeId;
  const int listSize = sizeId == 0 ? 4 : 8;
  const int ratio = size / listSize;
  for (int rem = 0; rem < 6; ++rem) {
    uint16_t* out = sizeId == 0   ? storage4_[matrixId][rem]
                    : sizeId == 1 ? storage8_[matrixId][rem]
                    : sizeId == 2 ? storage16_[matrixId][rem]
                                  : storage32_[matrixId / 3][rem];
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        // Each list entry covers a ratio x ratio square: at 16x16, x 5 and y 3 read entry 1 * 8 +
        // 2 = 10. The largest product, 255 * 72 = 18360, fits 16 bits.
        out[y * size + x] = static_cast<uint16_t>(list[(y / ratio) * listSize + x / ratio] * kLevelScale[rem]);
      }
    }
    // Only the DC position is replaced; the other positions of the first square keep the value of
    // list[0].
    if (sizeId >= 2) out[0] = static_cast<uint16_t>(dc * kLevelScale[rem]);
    factors_[sizeId][rem][matrixId] = out;
  }
}

}  // namespace wqkhevc
