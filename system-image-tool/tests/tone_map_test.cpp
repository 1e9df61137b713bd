// The tone map's arithmetic against published values (BT.2100's PQ and HLG
// tables, BT.2087's BT.2020-to-BT.709 matrix), and the rounding of SDR
// samples against the nearest 8-bit code.
#include "system-image-tool/tone_map.h"

#include <gtest/gtest.h>

#include <cmath>

#include "system-image-tool/pixel_conversion.h"

namespace kestrova {
namespace {

using namespace tone_map;

TEST(ToneMap, TransfersMatchBt2100) {
  // PQ: 10,000 nits at full code, and the usual anchor points.
  const struct {
    double nits, pq;
  } pq_points[] = {{0.0, 0.0}, {100.0, 0.5081}, {203.0, 0.5806}, {1000.0, 0.7518}, {10000.0, 1.0}};
  for (const auto& p : pq_points) {
    SCOPED_TRACE(p.nits);
    EXPECT_NEAR(nits_to_pq(p.nits), p.pq, 5e-4);
    EXPECT_NEAR(pq_to_nits(p.pq), p.nits, p.nits * 2e-3 + 1e-6);
    EXPECT_NEAR(pq_to_nits(nits_to_pq(p.nits)), p.nits, p.nits * 1e-9 + 1e-9);
  }
  // HLG: the square-root segment ends at 1/12, full code is full light, and
  // 75 % is BT.2408's reference white, 203 nits on a 1000-nit display.
  EXPECT_NEAR(hlg_to_scene_light(0.5), 1.0 / 12.0, 1e-9);
  EXPECT_NEAR(hlg_to_scene_light(1.0), 1.0, 1e-6);
  EXPECT_NEAR(1000.0 * std::pow(hlg_to_scene_light(0.75), hlg_system_gamma(1000.0)), 203.0, 1.0);
  EXPECT_DOUBLE_EQ(hlg_system_gamma(1000.0), 1.2);
}

TEST(ToneMap, Bt2390RollOffKeepsTheShadowsAndLandsThePeakOnTheTarget) {
  const Bt2390Eetf eetf(1000.0, 203.0);
  EXPECT_NEAR(eetf.map_nits(1000.0), 203.0, 0.5);
  EXPECT_NEAR(eetf.map_nits(20.0), 20.0, 1e-6) << "below the knee nothing changes";
  double previous = 0.0;
  for (double nits = 1.0; nits <= 1000.0; nits *= 1.1) {
    const double mapped = eetf.map_nits(nits);
    EXPECT_GT(mapped, previous) << nits;
    EXPECT_LE(mapped, 203.0 + 1e-6) << nits;
    previous = mapped;
  }
  // A brighter master is pulled down further, and a target at least as
  // bright as the source changes nothing.
  EXPECT_LT(Bt2390Eetf(4000.0, 203.0).map_nits(500.0), eetf.map_nits(500.0));
  EXPECT_DOUBLE_EQ(Bt2390Eetf(150.0, 203.0).map_nits(120.0), 120.0);
}

TEST(ToneMap, Bt2020ToBt709MatchesBt2087) {
  const Matrix3 expected{1.6605, -0.5876, -0.0728, -0.1246, 1.1329, -0.0083, -0.0182, -0.1006, 1.1187};
  const Matrix3 m = rgb_to_rgb(kBt2020, kBt709);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(m[i], expected[i], 1e-3) << i;
  const Matrix3 same = rgb_to_rgb(kBt709, kBt709);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(same[i], i % 4 == 0 ? 1.0 : 0.0, 1e-12) << i;
  const std::array<double, 3> weights = luminance_weights(kBt2020);
  EXPECT_NEAR(weights[0], 0.2627, 1e-4);
  EXPECT_NEAR(weights[1], 0.6780, 1e-4);
  EXPECT_NEAR(weights[2], 0.0593, 1e-4);
}

TEST(ToneMap, SoftClipKeepsLuminanceAndHueAndLeavesTheInnerGamutAlone) {
  const struct {
    double r, g, b;
  } outside[] = {{1.66, -0.12, -0.02}, {-0.59, 1.13, -0.10}, {-0.07, -0.01, 1.12}, {1.4, 0.9, -0.3}, {0.2, 0.2, 1.8}};
  for (const auto& c : outside) {
    SCOPED_TRACE(testing::Message() << c.r << " " << c.g << " " << c.b);
    double rgb[3] = {c.r, c.g, c.b};
    soft_clip(rgb);
    for (const double v : rgb) {
      EXPECT_GE(v, 0.0);
      EXPECT_LE(v, 1.0);
    }
    const double y = bt709_luminance(c.r, c.g, c.b);
    EXPECT_NEAR(bt709_luminance(rgb[0], rgb[1], rgb[2]), y, 1e-9);
    // Hue: the clipped colour lies on the line from its grey to the original.
    const double scale = (rgb[0] - y) / (c.r - y);
    EXPECT_GT(scale, 0.0);
    EXPECT_NEAR(rgb[1] - y, scale * (c.g - y), 1e-9);
    EXPECT_NEAR(rgb[2] - y, scale * (c.b - y), 1e-9);
  }
  double pale[3] = {0.6, 0.5, 0.4};
  soft_clip(pale);
  EXPECT_DOUBLE_EQ(pale[0], 0.6);
  EXPECT_DOUBLE_EQ(pale[2], 0.4);
  // Two reds outside the gamut stay apart instead of meeting on its edge.
  double red[3] = {1.3, 0.0, 0.0}, redder[3] = {1.6, -0.1, -0.05};
  soft_clip(red);
  soft_clip(redder);
  EXPECT_GT(std::abs(red[0] - redder[0]) + std::abs(red[1] - redder[1]), 1e-3);
}

// Every code of every depth goes to its nearest 8-bit code, never to the
// code its top 8 bits make.
TEST(PixelConversion, SdrSamplesRoundToTheNearestCode) {
  for (const int depth : {8, 10, 12, 16}) {
    SCOPED_TRACE(depth);
    const std::uint32_t max = (1u << depth) - 1;
    RgbSamples ramp;
    ramp.width = max + 1;
    ramp.height = 1;
    ramp.bit_depth = depth;
    for (std::uint32_t v = 0; v <= max; ++v) ramp.values.insert(ramp.values.end(), 3, std::uint16_t(v));
    const RgbImage image = to_8bit_rgb(ramp, ColourSignal{});
    ASSERT_EQ(image.pixels.size(), ramp.values.size());
    int truncated_differs = 0;
    for (std::uint32_t v = 0; v <= max; ++v) {
      const long nearest = std::lround(v * 255.0 / max);
      ASSERT_EQ(image.pixels[v * 3], nearest) << v;
      truncated_differs += nearest != long(v >> (depth - 8));
    }
    if (depth > 8) {
      EXPECT_GT(truncated_differs, int(max / 8));
    }
  }
  // Values beyond the depth (a decoder's garbage) are held at white.
  RgbSamples stray{1, 1, 10, {1023, 1024, 65535}};
  EXPECT_EQ(to_8bit_rgb(stray, ColourSignal{}).pixels, (std::vector<std::uint8_t>{255, 255, 255}));
}

TEST(PixelConversion, HdrWhiteAndGreyLandOnSdrWhiteAndGrey) {
  // PQ 203 nits and HLG 75 %, BT.2408's reference white, at 10 and 12 bits.
  for (const int depth : {10, 12}) {
    const std::uint16_t top = std::uint16_t((1 << depth) - 1);
    const std::uint16_t pq_white = std::uint16_t(std::lround(nits_to_pq(203.0) * top));
    const std::uint16_t hlg_white = std::uint16_t(std::lround(0.75 * top));
    const std::pair<Transfer, std::uint16_t> whites[] = {{Transfer::pq, pq_white}, {Transfer::hlg, hlg_white}};
    for (const auto& [transfer, white] : whites) {
      SCOPED_TRACE(testing::Message() << int(transfer) << " at " << depth);
      RgbSamples samples{3, 1, depth, {white, white, white, 0, 0, 0, top, top, top}};
      ColourSignal signal;
      signal.transfer = transfer;
      const RgbImage image = to_8bit_rgb(samples, signal);
      // The roll-off takes some of white's light, far from the half-bright
      // grey its code would show as if it were SDR.
      EXPECT_GE(image.pixels[0], 215);
      EXPECT_EQ(image.pixels[0], image.pixels[1]);
      EXPECT_EQ(image.pixels[1], image.pixels[2]);
      EXPECT_EQ(image.pixels[3], 0);
      EXPECT_EQ(image.pixels[6], 255) << "the peak is the brightest white";
    }
  }
}

}  // namespace
}  // namespace kestrova
