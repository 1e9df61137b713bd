// The interpolation filters of motion-compensated prediction: the luma
// 8-tap filter per quarter-sample position and the chroma 4-tap filter per
// eighth-sample position, as signed taps and as the tap magnitudes that the
// 8-bit sample kernels take (their signs are fixed by tap position).
#pragma once

#include <cstdint>

namespace wqkhevc {

inline constexpr int16_t kLumaTaps[4][8] = {
    {0, 0, 0, 64, 0, 0, 0, 0},
    {-1, 4, -10, 58, 17, -5, 1, 0},
    {-1, 4, -11, 40, 40, -11, 4, -1},
    {0, 1, -5, 17, 58, -10, 4, -1},
};

inline constexpr int16_t kChromaTaps[8][4] = {
    {0, 64, 0, 0},     {-2, 58, 10, -2}, {-4, 54, 16, -2}, {-6, 46, 28, -4},
    {-4, 36, 36, -4},  {-4, 28, 46, -6}, {-2, 16, 54, -4}, {-2, 10, 58, -2},
};

// Sign of each tap position: - + - + + - + - for luma, - + + - for chroma.
inline constexpr int kLumaTapSigns[8] = {-1, 1, -1, 1, 1, -1, 1, -1};
inline constexpr int kChromaTapSigns[4] = {-1, 1, 1, -1};

template <int Taps>
struct TapMagnitudes {
  uint8_t value[Taps];
};

constexpr TapMagnitudes<8> lumaTapMagnitudes(int fraction) {
  TapMagnitudes<8> m{};
  for (int k = 0; k < 8; ++k) m.value[k] = static_cast<uint8_t>(kLumaTaps[fraction][k] * kLumaTapSigns[k]);
  return m;
}
constexpr TapMagnitudes<4> chromaTapMagnitudes(int fraction) {
  TapMagnitudes<4> m{};
  for (int k = 0; k < 4; ++k) m.value[k] = static_cast<uint8_t>(kChromaTaps[fraction][k] * kChromaTapSigns[k]);
  return m;
}

// Every tap's sign matches its position's, so the magnitudes lose nothing.
constexpr bool magnitudesAreExact() {
  for (int f = 0; f < 4; ++f)
    for (int k = 0; k < 8; ++k)
      if (kLumaTaps[f][k] * kLumaTapSigns[k] < 0) return false;
  for (int f = 0; f < 8; ++f)
    for (int k = 0; k < 4; ++k)
      if (kChromaTaps[f][k] * kChromaTapSigns[k] < 0) return false;
  return true;
}
static_assert(magnitudesAreExact());

// The intermediate prediction format: the 14-bit prediction minus this, so
// that it fits in int16 after two filter passes.
inline constexpr int kInterOffset = 8192;

}  // namespace wqkhevc
