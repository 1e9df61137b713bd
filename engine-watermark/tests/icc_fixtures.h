// ICC profiles made in memory: a header, a tag table and the tone-curve and
// colourant tags, each of which a test can bend out of shape.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine-watermark/tests/byte_builder.h"

namespace kestrova::test {

inline std::uint32_t s15_16(double v) {
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(v * 65536)));
}

inline Bytes curv_gamma(std::uint16_t gamma_8_8) { return Bytes().tag("curv").u32(0).u32(1).u16(gamma_8_8).u16(0); }

inline Bytes curv_table(const std::vector<std::uint16_t>& entries) {
  Bytes b;
  b.tag("curv").u32(0).u32(static_cast<std::uint32_t>(entries.size()));
  for (std::uint16_t e : entries) b.u16(e);
  return b;
}

inline Bytes para(std::uint16_t type, const std::vector<double>& parameters) {
  Bytes b;
  b.tag("para").u32(0).u16(type).u16(0);
  for (double p : parameters) b.u32(s15_16(p));
  return b;
}

inline Bytes xyz_raw(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  return Bytes().tag("XYZ ").u32(0).u32(x).u32(y).u32(z);
}
inline Bytes xyz(double x, double y, double z) { return xyz_raw(s15_16(x), s15_16(y), s15_16(z)); }

struct Tag {
  std::string signature;
  Bytes data;
};

// A profile with the given colour space ("RGB " or "GRAY") and tags, data
// placed after the table in order.
inline Bytes icc_profile(const std::string& colour_space, const std::vector<Tag>& tags) {
  Bytes p;
  p.resize(128, 0);
  const std::string header_tags = colour_space + "XYZ ";
  std::copy(header_tags.begin(), header_tags.end(), p.begin() + 16);
  const std::string acsp = "acsp";
  std::copy(acsp.begin(), acsp.end(), p.begin() + 36);
  p.u32(static_cast<std::uint32_t>(tags.size()));
  std::uint32_t offset = 132 + 12 * static_cast<std::uint32_t>(tags.size());
  for (const Tag& t : tags) {
    p.tag(t.signature).u32(offset).u32(static_cast<std::uint32_t>(t.data.size()));
    offset += static_cast<std::uint32_t>(t.data.size());
  }
  for (const Tag& t : tags) p.append(t.data);
  p.put_u32(0, static_cast<std::uint32_t>(p.size()));
  return p;
}

// The sRGB colourants (D50) with the given curve on all three channels.
inline std::vector<Tag> srgb_like_tags(const Bytes& curve) {
  return {{"rTRC", curve},
          {"gTRC", curve},
          {"bTRC", curve},
          {"rXYZ", xyz(0.4360747, 0.2225045, 0.0139322)},
          {"gXYZ", xyz(0.3850649, 0.7168786, 0.0971045)},
          {"bXYZ", xyz(0.1430804, 0.0606169, 0.7141733)}};
}

}  // namespace kestrova::test
