#include "libqz/dct/quant_lut.h"

namespace qz {
namespace {

void fill_quant_lut(QuantLut& lut) {
  for (int row = 0; row < kQLutRows; ++row) {
    const int v = row + kQLutMinValue;
    for (int q = 1; q <= kQLutMaxStep; ++q) {
      const std::int64_t quotient = rounded_quotient(v, q);
      lut.quotient[row][q - 1] = static_cast<std::int16_t>(quotient);
      lut.requantised[row][q - 1] = static_cast<std::int16_t>(quotient * q);
    }
  }
}

}  // namespace

const QuantLut& quant_lut() {
  // Zero-initialised static storage (800 KiB, not in the binary and never a
  // failed allocation), filled once under the guard of `filled`.
  static QuantLut storage;
  static const bool filled = (fill_quant_lut(storage), true);
  (void)filled;
  return storage;
}

void init_QLUT() { (void)quant_lut(); }

}  // namespace qz
