// One channel's tone curve, sampled for the 256 codes and the midpoints
// between them, with an index that turns a linear value back into its code
// by one lookup and a short scan.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace kestrova {

struct TransferLut {
  // index[k]: how many thresholds are at or below k / 4096.
  std::array<std::uint8_t, 4097> index;
  // The curve's linear value of each code i, Y(i / 255).
  std::array<float, 256> forward;
  // The curve between codes: Y((i + 0.5) / 255).
  std::array<float, 255> thresholds;
};

// A tone curve: code value in [0, 1] to linear light.
using ToneCurve = std::function<double(double)>;

// Samples the curve (clamped to [0, 1]) and builds the index; nothing unless
// both samplings are non-decreasing and the curve rises from code 0 to 255.
std::optional<TransferLut> make_transfer_lut(const ToneCurve& curve);

// The sRGB curve (IEC 61966-2-1).
double srgb_to_linear(double x);
TransferLut srgb_transfer_lut();

// The 8-bit code whose interval of the curve holds v, as a whole-numbered
// float; v is clamped to [0, 1] and not-a-number counts as 0.
float encode_channel(const TransferLut& lut, float v);

}  // namespace kestrova
