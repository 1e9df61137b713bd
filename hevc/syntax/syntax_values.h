// Small arithmetic shared by the header parsers and their checks. Syntax
// elements arrive as 32-bit codes and are stored in narrower fields: they are
// saturated, never wrapped, so that a value too large for its field still
// fails the range check that validation makes on it.
#pragma once

#include <cstdint>
#include <limits>

#include "hevc_syntax.h"

namespace wqkhevc {

template <class T>
constexpr T saturate(uint64_t value) {
  constexpr auto top = static_cast<uint64_t>(std::numeric_limits<T>::max());
  return static_cast<T>(value > top ? top : value);
}

template <class T>
constexpr T saturateSigned(int64_t value) {
  constexpr auto low = static_cast<int64_t>(std::numeric_limits<T>::min());
  constexpr auto high = static_cast<int64_t>(std::numeric_limits<T>::max());
  return static_cast<T>(value < low ? low : value > high ? high : value);
}

// Ceil(Log2(value)): the bits a u(v) index below `value` takes (0 for 0 or 1).
constexpr int ceilLog2(uint64_t value) {
  int bits = 0;
  while (bits < 64 && (uint64_t{1} << bits) < value) ++bits;
  return bits;
}

constexpr bool hasFlag(uint32_t flags, uint32_t flag) { return (flags & flag) != 0; }

// The picture in CTBs. Meaningful for an SPS whose CTB size has passed
// validation (16 to 64 samples).
struct CtbGeometry {
  uint32_t widthInCtbs;
  uint32_t heightInCtbs;
  uint32_t sizeInCtbs() const { return widthInCtbs * heightInCtbs; }
};

inline CtbGeometry ctbGeometry(const tz7_Sps& sps) {
  const uint32_t size = uint32_t{1} << sps.log2_ctb;
  return {(sps.width + size - 1) / size, (sps.height + size - 1) / size};
}

inline int profileIdc(const ProfileTierLevel& ptl) { return (ptl.flags >> TZ7_PTL_PROFILE_IDC_SHIFT) & 31; }

}  // namespace wqkhevc
