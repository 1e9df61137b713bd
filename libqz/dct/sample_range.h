// The sample range-limit table in libjpeg's layout, and the lookup the
// inverse transforms finish with. Keeping libjpeg's layout (and its wrap of
// wildly out-of-range values) is what makes our transforms agree with the
// library's byte for byte, even on corrupt coefficients; every lookup stays
// inside the table.
#pragma once

#include <array>
#include <cstdint>

namespace qz {

inline constexpr int kMaxSample = 255;
inline constexpr int kCenterSample = 128;
// 256 zeros, the identity 0..255, 384 entries of 255, 384 zeros, the identity 0..127.
inline constexpr int kRangeLimitTableSize = 5 * (kMaxSample + 1) + kCenterSample;
// Where libjpeg's sample_range_limit pointer points into the table.
inline constexpr int kRangeLimitOrigin = kMaxSample + 1;

constexpr std::array<std::uint8_t, kRangeLimitTableSize> make_range_limit_table() {
  std::array<std::uint8_t, kRangeLimitTableSize> t{};
  int i = kRangeLimitOrigin;
  for (int v = 0; v <= kMaxSample; ++v) t[i++] = static_cast<std::uint8_t>(v);
  for (int n = 0; n < 2 * (kMaxSample + 1) - kCenterSample; ++n) t[i++] = kMaxSample;
  i += 2 * (kMaxSample + 1) - kCenterSample;  // zeros
  for (int v = 0; v < kCenterSample; ++v) t[i++] = static_cast<std::uint8_t>(v);
  return t;
}

inline constexpr std::array<std::uint8_t, kRangeLimitTableSize> kRangeLimitTable = make_range_limit_table();

// A transform output v (before the +128 level shift) as an 8-bit sample:
// clamp(v + 128, 0, 255) for v in -512..511; beyond that libjpeg's table
// wraps v modulo 1024, and so do we.
inline std::uint8_t range_limit_sample(std::int64_t v) {
  return kRangeLimitTable[kRangeLimitOrigin + kCenterSample + static_cast<int>(v & 1023)];
}

}  // namespace qz
