// The conversion of a linear-light sRGB colour into the 8-bit codes that
// mean the same colour in the image being marked, read from the image's ICC
// profile: a grey or RGB matrix/curve profile, or sRGB when the profile is
// missing or cannot be used.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>

#include "engine-watermark/color/matrix3.h"
#include "engine-watermark/color/transfer_lut.h"

namespace kestrova {

// One channel: a colour becomes its luminance.
struct GreyTarget {
  TransferLut curve;
  std::array<double, 3> luminance;
};

// Three channels: a colour becomes the image's linear RGB by the matrix.
struct RgbTarget {
  std::array<TransferLut, 3> curves;
  Matrix3 matrix;
};

using ColorTarget = std::variant<GreyTarget, RgbTarget>;

struct ColorTargetResult {
  ColorTarget target;
  // The image had a profile that could not be used; sRGB was assumed.
  bool icc_fallback;
};

// sRGB for the channel count: grey for 1, RGB with the identity otherwise.
ColorTarget default_color_target(unsigned channels);

// Never fails: every defect of the profile selects the default target and
// sets icc_fallback.
ColorTargetResult build_color_target(std::optional<std::span<const std::uint8_t>> profile, unsigned channels);

// The linear device values, each clamped to [0, 1]; a grey target repeats
// the luminance three times.
std::array<float, 3> to_device_linear(const ColorTarget& target, double r, double g, double b);

// The three device values encoded with the target's curves (a grey target
// uses its one curve three times): whole-numbered floats 0 to 255.
std::array<float, 3> encode_device(const ColorTarget& target, const std::array<float, 3>& linear);

}  // namespace kestrova
