// Fixed-point helpers shared by the integer transforms: constants carry 13
// fraction bits, the same scale as the IJG integer DCTs, so that our results
// agree bit for bit with theirs.
#pragma once

#include <cstdint>

namespace qz::fixed {

inline constexpr int kConstBits = 13;
// Extra precision the inverse transforms keep between their two passes.
inline constexpr int kPass1Bits = 2;

constexpr std::int64_t fix(double x) { return static_cast<std::int64_t>(x * (1 << kConstBits) + 0.5); }

// Shifts right with rounding of halves upwards (arithmetic shift of negatives).
constexpr std::int64_t descale(std::int64_t x, int n) { return (x + (std::int64_t{1} << (n - 1))) >> n; }

}  // namespace qz::fixed
