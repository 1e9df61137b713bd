// Real profiles from Debian's colord-data and icc-profiles-free, checked
// against lcms2: sRGB colours converted by our colour target land within one
// code of what lcms2 computes.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <filesystem>

#include "engine-watermark/color/color_target.h"
#include "engine-watermark/tests/test_files.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;

struct Rgb8 {
  std::uint8_t r, g, b;
};

// sRGB red, green and blue, a mid grey, and a light and a dark colour.
constexpr Rgb8 kColours[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {128, 128, 128}, {230, 200, 40}, {20, 40, 90}};

// What lcms2 makes of the sRGB colours in the profile, with no shortcut
// tables between (relative colorimetric, like the watermark's conversion).
std::vector<std::array<int, 3>> lcms_codes(const std::vector<std::uint8_t>& profile, unsigned channels) {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHPROFILE image = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
  cmsHTRANSFORM transform = cmsCreateTransform(srgb, TYPE_RGB_8, image, channels == 1 ? TYPE_GRAY_8 : TYPE_RGB_8,
                                               INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
  std::vector<std::array<int, 3>> codes;
  for (const Rgb8& c : kColours) {
    std::uint8_t out[3] = {0, 0, 0};
    cmsDoTransform(transform, &c, out, 1);
    codes.push_back(channels == 1 ? std::array<int, 3>{out[0], out[0], out[0]}
                                  : std::array<int, 3>{out[0], out[1], out[2]});
  }
  cmsDeleteTransform(transform);
  cmsCloseProfile(image);
  cmsCloseProfile(srgb);
  return codes;
}

std::array<int, 3> our_codes(const ColorTarget& target, const Rgb8& c) {
  const std::array<float, 3> codes = encode_device(
      target,
      to_device_linear(target, srgb_to_linear(c.r / 255.0), srgb_to_linear(c.g / 255.0), srgb_to_linear(c.b / 255.0)));
  return {static_cast<int>(codes[0]), static_cast<int>(codes[1]), static_cast<int>(codes[2])};
}

const TransferLut& curve_of(const ColorTarget& target, int channel) {
  if (const auto* grey = std::get_if<GreyTarget>(&target)) return grey->curve;
  return std::get<RgbTarget>(target).curves[channel];
}

// The kinds of profile that must be read, each with sRGB red and a mid grey
// within one code of lcms2: `para` curves, a plain gamma, a sampled `curv`
// and a grey profile.
TEST(ColorTargetAgainstLcms, RedAndMidGreyWithinOneCode) {
  const std::pair<fs::path, unsigned> profiles[] = {
      {"/usr/share/color/icc/colord/sRGB.icc", 3},
      {"/usr/share/color/icc/compatibleWithAdobeRGB1998.icc", 3},
      {"/usr/share/color/icc/colord/Rec709.icc", 3},
      {"/usr/share/color/icc/Gray.icc", 1},
  };
  for (const auto& [path, channels] : profiles) {
    if (!fs::exists(path)) GTEST_SKIP() << path << " is missing: colord-data and icc-profiles-free give it";
    const std::vector<std::uint8_t> profile = test::read_file(path);
    const ColorTargetResult result = build_color_target(profile, channels);
    ASSERT_FALSE(result.icc_fallback) << path;
    const std::vector<std::array<int, 3>> expected = lcms_codes(profile, channels);
    for (std::size_t colour : {0, 3}) {
      const std::array<int, 3> ours = our_codes(result.target, kColours[colour]);
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(ours[k], expected[colour][k], 1) << path << " colour " << colour << " channel " << k;
    }
  }
}

// Every profile of the two packages that the target reads, with more
// colours. Near black a gamma curve is so steep that a few millionths of
// light span several codes, and where a curve is flat any code of the flat
// stretch is the same light: there the two must agree in light, not in
// code. The film log profiles are left out: their curves stop rising short
// of code 255, and for colours beyond their gamut lcms2 inverts that flat
// top only roughly (code 180 for light 0.9989 where the curve reaches 1.0).
TEST(ColorTargetAgainstLcms, EveryReadableProfileAgreesInLight) {
  int compared = 0;
  for (const fs::path folder : {"/usr/share/color/icc", "/usr/share/color/icc/colord"}) {
    if (!fs::exists(folder)) continue;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
      if (!entry.is_regular_file() || entry.path().filename().string().starts_with("CineonLog")) continue;
      const std::vector<std::uint8_t> profile = test::read_file(entry.path());
      for (unsigned channels : {1u, 3u}) {
        const ColorTargetResult result = build_color_target(profile, channels);
        if (result.icc_fallback) continue;
        const std::vector<std::array<int, 3>> expected = lcms_codes(profile, channels);
        for (std::size_t i = 0; i < std::size(kColours); ++i) {
          const std::array<int, 3> ours = our_codes(result.target, kColours[i]);
          for (int k = 0; k < 3; ++k) {
            const TransferLut& curve = curve_of(result.target, k);
            const bool same_code = std::abs(ours[k] - expected[i][k]) <= 1;
            const bool same_light = std::abs(curve.forward[ours[k]] - curve.forward[expected[i][k]]) <= 5e-5;
            EXPECT_TRUE(same_code || same_light) << entry.path() << " colour " << i << " channel " << k << ": "
                                                 << ours[k] << " against " << expected[i][k];
          }
        }
        ++compared;
      }
    }
  }
  EXPECT_GE(compared, 20);
}

}  // namespace
}  // namespace kestrova
