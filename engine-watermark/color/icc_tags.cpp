/*
 * Finds tags in the bytes of an ICC profile and decodes tone curves and colourants from them.
 * find_icc_tag returns a view into the profile, so the profile must outlive it; parse_trc and
 * parse_xyz_tag take such a view. Both curve formats become a function that make_transfer_lut
 * samples and may still refuse. The BigEndianBytes number readers do not check bounds, so a has()
 * test comes before them.
 */
#include "engine-watermark/color/icc_tags.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine-watermark/big_endian.h"

namespace kestrova {
namespace {

constexpr std::uint32_t kMaxTags = 200;
constexpr std::uint64_t kTagTable = 132;
constexpr std::uint64_t kTagEntry = 12;
constexpr std::uint32_t kMaxCurveEntries = 65536;

// Signed fixed point with 16 fraction bits: 0x00018000 reads as 1.5.
double s15_16(const BigEndianBytes& bytes, std::uint64_t offset) { return bytes.s32(offset) / 65536.0; }

std::optional<TransferLut> parse_curv(const BigEndianBytes& tag) {
  if (!tag.has(0, 12)) return std::nullopt;
  const std::uint32_t count = tag.u32(8);
  if (count == 0) return make_transfer_lut([](double x) { return x; });
  if (count == 1) {
    if (!tag.has(12, 2)) return std::nullopt;
    // Fixed point with 8 fraction bits: 0x0233 is 563 / 256, a gamma of about 2.2.
    const double gamma = tag.u16(12) / 256.0;
    if (!(gamma > 0 && gamma < 16)) return std::nullopt;
    return make_transfer_lut([gamma](double x) { return x == 0 ? 0 : std::pow(x, gamma); });
  }
  // Both tests come before the allocation, so a count from the profile cannot request more entries
  // than the tag holds. From here count is at least 2, which the size() - 2 below depends on.
  if (count > kMaxCurveEntries || !tag.has(12, 2 * std::uint64_t{count})) return std::nullopt;
  std::vector<double> entries(count);
  for (std::uint32_t j = 0; j < count; ++j) entries[j] = tag.u16(12 + 2 * std::uint64_t{j}) / 65535.0;
  // Capturing entries by reference is enough because make_transfer_lut does its sampling before it
  // returns and keeps only the results.
  return make_transfer_lut([&entries](double x) {
    const double p = x * static_cast<double>(entries.size() - 1);
    // With three entries, x = 0.75 gives p = 1.5, halfway between entries 1 and 2. At x = 1 the
    // cap holds j at 1 with f = 1, so entries[j + 1] is still the last entry.
    const std::size_t j = std::min(static_cast<std::size_t>(std::floor(p)), entries.size() - 2);
    const double f = p - static_cast<double>(j);
    return (1 - f) * entries[j] + f * entries[j + 1];
  });
}

std::optional<TransferLut> parse_para(const BigEndianBytes& tag) {
  static constexpr int kParameterCount[] = {1, 3, 4, 5, 7};
  if (!tag.has(0, 10)) return std::nullopt;
  const std::uint16_t type = tag.u16(8);
  if (type > 4) return std::nullopt;
  const int count = kParameterCount[type];
  if (!tag.has(12, 4 * std::uint64_t(count))) return std::nullopt;
  // Parameters that the type does not carry stay 0.
  double v[7] = {0, 0, 0, 0, 0, 0, 0};
  for (int j = 0; j < count; ++j) v[j] = s15_16(tag, 12 + 4 * j);
  const double g = v[0], a = v[1], b = v[2], c = v[3], d = v[4], e = v[5], f = v[6];
  if (!(g > 0 && g <= 16)) return std::nullopt;

  // A negative base with a fractional exponent would give not-a-number, so a base of 0 or less
  // yields 0.
  const auto power = [=](double x) {
    const double base = a * x + b;
    return base > 0 ? std::pow(base, g) : 0.0;
  };
  switch (type) {
    case 0:
      return make_transfer_lut([=](double x) { return x > 0 ? std::pow(x, g) : 0.0; });
    case 1:  // a = 0 gives a bound that is infinite or not a number; such comparisons fail
      return make_transfer_lut([=](double x) { return x >= -b / a ? power(x) : 0.0; });
    case 2:
      return make_transfer_lut([=](double x) { return x >= -b / a ? power(x) + c : c; });
    case 3:
      return make_transfer_lut([=](double x) { return x >= d ? power(x) : c * x; });
    default:
      return make_transfer_lut([=](double x) { return x >= d ? power(x) + e : c * x + f; });
  }
}

}  // namespace

std::optional<std::span<const std::uint8_t>> find_icc_tag(std::span<const std::uint8_t> profile,
                                                          std::string_view signature) {
  const BigEndianBytes bytes(profile);
  if (!bytes.has(0, kTagTable)) return std::nullopt;
  const std::uint32_t count = bytes.u32(128);
  if (count > kMaxTags) return std::nullopt;
  // Only entries whose signature lies inside the profile are looked at.
  for (std::uint64_t k = 0; k < count && bytes.has(kTagTable + kTagEntry * k, 4); ++k) {
    const std::uint64_t entry = kTagTable + kTagEntry * k;
    if (!bytes.tag_at(entry, signature)) continue;
    if (!bytes.has(entry, kTagEntry)) return std::nullopt;
    return bytes.sub(bytes.u32(entry + 4), bytes.u32(entry + 8));
  }
  return std::nullopt;
}

std::optional<TransferLut> parse_trc(std::span<const std::uint8_t> tag) {
  const BigEndianBytes bytes(tag);
  if (bytes.tag_at(0, "curv")) return parse_curv(bytes);
  if (bytes.tag_at(0, "para")) return parse_para(bytes);
  return std::nullopt;
}

std::optional<std::array<double, 3>> parse_xyz_tag(std::span<const std::uint8_t> tag) {
  const BigEndianBytes bytes(tag);
  if (!bytes.has(0, 20) || !bytes.tag_at(0, "XYZ ")) return std::nullopt;
  std::array<double, 3> xyz{};
  for (int i = 0; i < 3; ++i) {
    xyz[i] = s15_16(bytes, 8 + 4 * i);
    if (xyz[i] < -2 || xyz[i] > 3) return std::nullopt;
  }
  return xyz;
}

}  // namespace kestrova
