/*
 * Picks how a linear sRGB colour becomes the image's own codes, then does the conversion.
 * build_color_target checks the profile's header, reads its curves and colourants into a grey or
 * RGB target, and falls back to sRGB as soon as one piece is unusable. The target then goes to
 * to_device_linear, whose result encode_device turns into codes; both branch on the variant held.
 */
#include "engine-watermark/color/color_target.h"

#include "engine-watermark/big_endian.h"
#include "engine-watermark/color/icc_tags.h"

namespace kestrova {
namespace {

constexpr std::size_t kMinProfileBytes = 132;
constexpr std::size_t kMaxProfileBytes = 16 * 1024 * 1024;

// sRGB to XYZ with the D50 white of the profile connection space.
constexpr Matrix3 kSrgbToXyz = {
    0.4360747, 0.3850649, 0.1430804,  //
    0.2225045, 0.7168786, 0.0606169,  //
    0.0139322, 0.0971045, 0.7141733,
};
// The matrix's middle row yields Y. Its weights add up to 1, so white keeps a luminance of 1.
constexpr std::array<double, 3> kLuminance = {kSrgbToXyz[3], kSrgbToXyz[4], kSrgbToXyz[5]};
constexpr Matrix3 kIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// Not-a-number fails both comparisons and passes through; encode_channel later counts it as 0.
float clamp_unit(double v) { return static_cast<float>(v < 0 ? 0 : v > 1 ? 1 : v); }

std::optional<TransferLut> read_curve(std::span<const std::uint8_t> profile, std::string_view signature) {
  const auto tag = find_icc_tag(profile, signature);
  if (!tag) return std::nullopt;
  return parse_trc(*tag);
}

std::optional<std::array<double, 3>> read_colourant(std::span<const std::uint8_t> profile, std::string_view signature) {
  const auto tag = find_icc_tag(profile, signature);
  if (!tag) return std::nullopt;
  return parse_xyz_tag(*tag);
}

std::optional<ColorTarget> grey_target(std::span<const std::uint8_t> profile) {
  std::optional<TransferLut> curve = read_curve(profile, "kTRC");
  if (!curve) return std::nullopt;
  return GreyTarget{*curve, kLuminance};
}

std::optional<ColorTarget> rgb_target(std::span<const std::uint8_t> profile) {
  RgbTarget target;
  int i = 0;
  for (std::string_view signature : {"rTRC", "gTRC", "bTRC"}) {
    std::optional<TransferLut> curve = read_curve(profile, signature);
    if (!curve) return std::nullopt;
    target.curves[i++] = *curve;
  }
  // The colourants are the columns of the image's RGB-to-XYZ matrix; they
  // are taken as they stand, without reading a white point.
  Matrix3 colourants{};
  // Each tag fills one column of the row-major array: gXYZ lands in elements 1, 4 and 7.
  int column = 0;
  for (std::string_view signature : {"rXYZ", "gXYZ", "bXYZ"}) {
    const auto xyz = read_colourant(profile, signature);
    if (!xyz) return std::nullopt;
    for (int row = 0; row < 3; ++row) colourants[3 * row + column] = (*xyz)[row];
    ++column;
  }
  const std::optional<Matrix3> xyz_to_rgb = invert_3x3(colourants);
  if (!xyz_to_rgb) return std::nullopt;
  // The right-hand matrix acts first: sRGB to XYZ, then XYZ to the image's RGB. Swapping the
  // factors would give a different conversion.
  target.matrix = multiply_3x3(*xyz_to_rgb, kSrgbToXyz);
  return target;
}

}  // namespace

ColorTarget default_color_target(unsigned channels) {
  if (channels == 1) return GreyTarget{srgb_transfer_lut(), kLuminance};
  const TransferLut srgb = srgb_transfer_lut();
  return RgbTarget{{srgb, srgb, srgb}, kIdentity};
}

ColorTargetResult build_color_target(std::optional<std::span<const std::uint8_t>> profile, unsigned channels) {
  // A missing profile is not a fallback, so the flag stays false; only a profile that was present
  // and refused sets it.
  if (!profile) return {default_color_target(channels), false};
  const BigEndianBytes bytes(*profile);
  std::optional<ColorTarget> target;
  // The lower limit covers the header and the tag count at byte 128. The colourants are XYZ
  // values, so a profile with another connection space is refused.
  if (bytes.size() >= kMinProfileBytes && bytes.size() <= kMaxProfileBytes && bytes.tag_at(36, "acsp") &&
      bytes.tag_at(20, "XYZ ")) {
    // The profile's colour space must agree with the channel count. A GRAY profile on a
    // three-channel image leaves target empty and ends in the sRGB fallback.
    if (channels == 1 && bytes.tag_at(16, "GRAY")) target = grey_target(*profile);
    if (channels == 3 && bytes.tag_at(16, "RGB ")) target = rgb_target(*profile);
  }
  if (!target) return {default_color_target(channels), true};
  return {std::move(*target), false};
}

std::array<float, 3> to_device_linear(const ColorTarget& target, double r, double g, double b) {
  if (const auto* grey = std::get_if<GreyTarget>(&target)) {
    const float y = clamp_unit(grey->luminance[0] * r + grey->luminance[1] * g + grey->luminance[2] * b);
    return {y, y, y};
  }
  const Matrix3& m = std::get<RgbTarget>(target).matrix;
  return {clamp_unit(m[0] * r + m[1] * g + m[2] * b), clamp_unit(m[3] * r + m[4] * g + m[5] * b),
          clamp_unit(m[6] * r + m[7] * g + m[8] * b)};
}

std::array<float, 3> encode_device(const ColorTarget& target, const std::array<float, 3>& linear) {
  if (const auto* grey = std::get_if<GreyTarget>(&target))
    return {encode_channel(grey->curve, linear[0]), encode_channel(grey->curve, linear[1]),
            encode_channel(grey->curve, linear[2])};
  const auto& curves = std::get<RgbTarget>(target).curves;
  return {encode_channel(curves[0], linear[0]), encode_channel(curves[1], linear[1]),
          encode_channel(curves[2], linear[2])};
}

}  // namespace kestrova
