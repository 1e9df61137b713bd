// Requantisation through lookup tables: for a coefficient value v and a
// quantisation step q, the rounded quotient round(v / q) and the requantised
// value q * round(v / q), rounding halves away from zero. The quality search
// requantises every coefficient of every candidate tile, so the common range
// (v in -1024..1023, q in 1..100) is read from two process-wide tables built
// once; anything outside it is computed, never looked up out of bounds.
#pragma once

#include <cstdint>
#include <cstdlib>

namespace qz {

inline constexpr int kQLutMinValue = -1024;
inline constexpr int kQLutMaxValue = 1023;
inline constexpr int kQLutRows = kQLutMaxValue - kQLutMinValue + 1;
inline constexpr int kQLutMaxStep = 100;

// round(v / q) with halves away from zero, for q >= 1.
constexpr std::int64_t rounded_quotient(std::int64_t v, std::int64_t q) {
  const std::int64_t magnitude = (2 * (v < 0 ? -v : v) + q) / (2 * q);
  return v < 0 ? -magnitude : magnitude;
}

struct QuantLut {
  // Row v - kQLutMinValue, column q - 1.
  std::int16_t requantised[kQLutRows][kQLutMaxStep];  // Q_LUT
  std::int16_t quotient[kQLutRows][kQLutMaxStep];     // Q_LUT_QUANT

  static constexpr bool covers(int v, int q) {
    return v >= kQLutMinValue && v <= kQLutMaxValue && q >= 1 && q <= kQLutMaxStep;
  }

  // round(v / q). A step below 1 (a corrupt table) counts as 1.
  int quantise(int v, int q) const {
    if (covers(v, q)) return quotient[v - kQLutMinValue][q - 1];
    return static_cast<int>(rounded_quotient(v, q < 1 ? 1 : q));
  }

  // q * round(v / q). A step below 1 counts as 1.
  int requantise(int v, int q) const {
    if (covers(v, q)) return requantised[v - kQLutMinValue][q - 1];
    const std::int64_t step = q < 1 ? 1 : q;
    return static_cast<int>(step * rounded_quotient(v, step));
  }
};

// The tables, built on first use (thread-safe) and read-only afterwards.
const QuantLut& quant_lut();

// Builds the tables now, so that the first search does not pay for it.
void init_QLUT();

// One lookup each, for callers outside hot loops; loops should hold
// quant_lut() once.
inline int Q_LUT(int v, int q) { return quant_lut().requantise(v, q); }
inline int Q_LUT_QUANT(int v, int q) { return quant_lut().quantise(v, q); }

}  // namespace qz
