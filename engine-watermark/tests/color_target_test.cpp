// The colour target: which profiles are used and which fall back to sRGB,
// the tone curves read from them, and the encoding of linear values.
#include "engine-watermark/color/color_target.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine-watermark/color/icc_tags.h"
#include "engine-watermark/tests/icc_fixtures.h"

namespace kestrova {
namespace {

using test::Bytes;
using test::icc_profile;
using test::srgb_like_tags;

// The gamma is a fixed-point number with 8 fraction bits: 0x0233 is 563, and 563 / 256 is about
// 2.199.
const Bytes kGamma22 = test::curv_gamma(0x0233);

bool is_grey(const ColorTarget& t) { return std::holds_alternative<GreyTarget>(t); }

// Takes linear sRGB light through both steps, first into the image's own linear channels and then
// through its tone curves to codes from 0 to 255.
std::array<float, 3> encode(const ColorTarget& t, double r, double g, double b) {
  return encode_device(t, to_device_linear(t, r, g, b));
}

// Having no profile is a normal case, not a fallback, so icc_fallback stays false. Grey results
// also fill three channels, which lets both channel counts share the same expectations.
TEST(ColorTarget, WithoutAProfileTheImageIsSrgb) {
  for (unsigned channels : {1u, 3u}) {
    const ColorTargetResult result = build_color_target(std::nullopt, channels);
    EXPECT_FALSE(result.icc_fallback);
    EXPECT_EQ(is_grey(result.target), channels == 1);
    EXPECT_EQ(encode(result.target, 1, 1, 1), (std::array<float, 3>{255, 255, 255}));
    EXPECT_EQ(encode(result.target, 0, 0, 0), (std::array<float, 3>{0, 0, 0}));
  }
  // The identity keeps colours; grey takes the luminance.
  EXPECT_EQ(to_device_linear(default_color_target(3), 1, 0, 0), (std::array<float, 3>{1, 0, 0}));
  // This is red's share of luminance relative to the D50 white of ICC profiles; the more familiar
  // 0.2126 is relative to D65.
  EXPECT_EQ(to_device_linear(default_color_target(1), 1, 0, 0)[1], 0.2225045f);
  // Values outside 0 to 1 are clamped per channel: 1.5 becomes 1 and -0.5 becomes 0, while 0.25
  // passes unchanged.
  EXPECT_EQ(to_device_linear(default_color_target(3), 1.5, -0.5, 0.25), (std::array<float, 3>{1, 0, 0.25f}));
}

// The count sits right after the 128-byte ICC header. Only the number changes; the table and the
// data stay as they were.
Bytes with_tag_count(Bytes profile, std::uint32_t count) {
  profile.put_u32(128, count);
  return profile;
}

Bytes with_byte(Bytes profile, std::size_t at, char value) {
  profile[at] = static_cast<std::uint8_t>(value);
  return profile;
}

// The tag table entry k's offset and size fields.
Bytes with_entry(Bytes profile, std::size_t k, std::uint32_t offset, std::uint32_t size) {
  // The table starts at byte 132 with 12 bytes an entry: signature, offset, size. For k = 5 the
  // entry begins at 192, so the offset is written at 196 and the size at 200.
  profile.put_u32(132 + 12 * k + 4, offset);
  profile.put_u32(132 + 12 * k + 8, size);
  return profile;
}

Bytes padded(Bytes profile, std::size_t size) {
  profile.resize(size, 0);
  return profile;
}

// The signature should occur once in the list, since the data is moved into the entry that
// matches. A signature that is absent leaves the list unchanged.
std::vector<test::Tag> with_tag(std::vector<test::Tag> tags, const std::string& signature, Bytes data) {
  for (test::Tag& t : tags)
    if (t.signature == signature) t.data = std::move(data);
  return tags;
}

// Each colourant has a single nonzero component on its own axis, so the matrix is diagonal and its
// determinant is simply rx * gy * bz.
std::vector<test::Tag> colourants(double rx, double gy, double bz) {
  return with_tag(
      with_tag(with_tag(srgb_like_tags(kGamma22), "rXYZ", test::xyz(rx, 0, 0)), "gXYZ", test::xyz(0, gy, 0)), "bXYZ",
      test::xyz(0, 0, bz));
}

// Most limits are tested from both sides, so a check that is off by one shows up as a failing
// named case.
TEST(ColorTarget, UnusableProfilesFallBackToSrgb) {
  const Bytes rgb = icc_profile("RGB ", srgb_like_tags(kGamma22));
  const Bytes grey = icc_profile("GRAY", {{"kTRC", kGamma22}});
  std::vector<test::Tag> many_tags = srgb_like_tags(kGamma22);
  while (many_tags.size() < 200) many_tags.push_back({"zzzz", Bytes().u32(0)});
  std::vector<test::Tag> too_many = many_tags;
  too_many.push_back({"zzzz", Bytes().u32(0)});
  // Two rTRC entries, the first pointing outside: the second is not used.
  std::vector<test::Tag> twice = srgb_like_tags(kGamma22);
  twice.insert(twice.begin(), {"rTRC", kGamma22});
  const Bytes twice_profile = icc_profile("RGB ", twice);
  std::vector<test::Tag> without_blue_colourant = srgb_like_tags(kGamma22);
  // Relies on srgb_like_tags putting the blue colourant last.
  without_blue_colourant.pop_back();
  // The smallest step of ICC's signed 16.16 fixed-point numbers, so 16 + step is the next value
  // above 16 that a profile can store.
  const double step = 1.0 / 65536;

  // Some numbers need working out. 131 bytes is one short of header plus tag count. 0xFFFFFF00 +
  // 0x200 wraps to 0x100 in 32 bits, which would look like a small, valid end. Offset 144 is where
  // data begins after a single table entry; a curv gamma there takes 14 bytes and a two-point
  // table 16, so 13 and 15 cut them short. 655, 655 and 328 steps multiply to about 5e-7, and 1312
  // in place of 328 gives about 2e-6.
  const struct {
    const char* name;
    Bytes profile;
    unsigned channels;
    bool fallback;
  } cases[] = {
      {"an RGB profile", rgb, 3, false},
      {"a grey profile", grey, 1, false},
      {"131 bytes", Bytes(rgb.begin(), rgb.begin() + 131), 3, true},
      {"16 MiB", padded(rgb, 16 * 1024 * 1024), 3, false},
      {"16 MiB + 1", padded(rgb, 16 * 1024 * 1024 + 1), 3, true},
      {"no acsp", with_byte(rgb, 36, 'x'), 3, true},
      {"Lab connection space", with_byte(with_byte(with_byte(rgb, 20, 'L'), 21, 'a'), 22, 'b'), 3, true},
      {"grey profile on three channels", grey, 3, true},
      {"RGB profile on one channel", rgb, 1, true},
      {"RGB profile on two channels", rgb, 2, true},
      {"200 tags", icc_profile("RGB ", many_tags), 3, false},
      {"201 tags", icc_profile("RGB ", too_many), 3, true},
      {"tag count past the table", with_tag_count(rgb, 7), 3, false},
      {"first rTRC outside", with_entry(twice_profile, 0, 0xFFFFFF00, 0x200), 3, true},
      {"offset + size wraps around 32 bits", with_entry(rgb, 0, 0xFFFFFF00, 0x200), 3, true},
      {"data reaching one byte past the end", with_entry(rgb, 5, static_cast<std::uint32_t>(rgb.size() - 19), 20), 3,
       true},
      {"missing colourant", icc_profile("RGB ", without_blue_colourant), 3, true},
      {"curv gamma 16.0", icc_profile("GRAY", {{"kTRC", test::curv_gamma(0x1000)}}), 1, true},
      {"curv gamma just under 16", icc_profile("GRAY", {{"kTRC", test::curv_gamma(0x0FFF)}}), 1, false},
      {"curv gamma 0", icc_profile("GRAY", {{"kTRC", test::curv_gamma(0)}}), 1, true},
      {"curv gamma cut short", with_entry(grey, 0, 144, 13), 1, true},
      {"para g 16.0", icc_profile("GRAY", {{"kTRC", test::para(0, {16})}}), 1, false},
      {"para g just over 16", icc_profile("GRAY", {{"kTRC", test::para(0, {16 + step})}}), 1, true},
      {"para g 0", icc_profile("GRAY", {{"kTRC", test::para(0, {0})}}), 1, true},
      {"para type 5", icc_profile("GRAY", {{"kTRC", test::para(5, {1, 1, 1, 1, 1, 1, 1})}}), 1, true},
      {"para type 4 short of parameters", icc_profile("GRAY", {{"kTRC", test::para(4, {2.4, 1, 0, 0, 0, 0})}}), 1,
       true},
      {"para with a = 0", icc_profile("GRAY", {{"kTRC", test::para(1, {1, 0, 0})}}), 1, true},
      {"curv table falling", icc_profile("GRAY", {{"kTRC", test::curv_table({0, 40000, 30000, 65535})}}), 1, true},
      {"curv table flat", icc_profile("GRAY", {{"kTRC", test::curv_table({1000, 1000})}}), 1, true},
      {"curv table rising", icc_profile("GRAY", {{"kTRC", test::curv_table({0, 1000, 65535})}}), 1, false},
      {"curv table short", with_entry(icc_profile("GRAY", {{"kTRC", test::curv_table({0, 65535})}}), 0, 144, 15), 1,
       true},
      {"tag of another type", icc_profile("GRAY", {{"kTRC", test::xyz(1, 1, 1)}}), 1, true},
      {"colourant 3.0", icc_profile("RGB ", colourants(3.0, 1, 1)), 3, false},
      {"colourant just over 3.0", icc_profile("RGB ", colourants(3.0 + step, 1, 1)), 3, true},
      {"colourant -2.0", icc_profile("RGB ", colourants(-2.0, 1, 1)), 3, false},
      {"colourant just under -2.0", icc_profile("RGB ", colourants(-2.0 - step, 1, 1)), 3, true},
      {"colourant of another type", icc_profile("RGB ", with_tag(srgb_like_tags(kGamma22), "gXYZ", kGamma22)), 3, true},
      {"determinant 5e-7", icc_profile("RGB ", colourants(655 * step, 655 * step, 328 * step)), 3, true},
      {"determinant 2e-6", icc_profile("RGB ", colourants(655 * step, 655 * step, 1312 * step)), 3, false},
  };
  for (const auto& c : cases) {
    const ColorTargetResult result = build_color_target(c.profile, c.channels);
    EXPECT_EQ(result.icc_fallback, c.fallback) << c.name;
    // A fallback still follows the channel count: one channel gives a grey target, and the
    // two-channel case gives an RGB one.
    EXPECT_EQ(is_grey(result.target), c.channels == 1) << c.name;
    if (c.fallback) {
      // Mid grey is compared because curves running from 0 to 1 agree at both ends and differ in
      // between.
      EXPECT_EQ(encode(result.target, 0.5, 0.5, 0.5), encode(default_color_target(c.channels), 0.5, 0.5, 0.5))
          << c.name;
    }
  }
}

TEST(ColorTarget, RgbMatrixMapsSrgbIntoTheImageColours) {
  // Colourants of sRGB itself: the matrix is the identity, to rounding.
  const ColorTarget same = build_color_target(icc_profile("RGB ", srgb_like_tags(kGamma22)), 3).target;
  const Matrix3& m = std::get<RgbTarget>(same).matrix;
  // Indices 0, 4 and 8 are the diagonal of the 3 by 3 matrix.
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(m[i], i % 4 == 0 ? 1 : 0, 1e-4) << i;

  // Red and green swapped in the profile: sRGB red lands on the image's
  // second channel.
  std::vector<test::Tag> swapped = srgb_like_tags(kGamma22);
  // Positions 3 and 4 must be the red and green colourants in srgb_like_tags. The curves are all
  // alike, so only the matrix changes.
  std::swap(swapped[3].data, swapped[4].data);
  const ColorTarget target = build_color_target(icc_profile("RGB ", swapped), 3).target;
  const std::array<float, 3> red = to_device_linear(target, 1, 0, 0);
  EXPECT_NEAR(red[0], 0, 1e-4);
  EXPECT_NEAR(red[1], 1, 1e-4);
  EXPECT_NEAR(red[2], 0, 1e-4);
}

// The second kTRC holds gamma 1.0, so returning it by mistake would show in the bytes. Signatures
// are matched by case, and a profile too short to hold a tag count yields nothing.
TEST(FindIccTag, OnlyTheFirstEntryOfASignatureCounts) {
  const Bytes profile =
      icc_profile("GRAY", {{"kTRC", kGamma22}, {"kTRC", test::curv_gamma(0x0100)}, {"wtpt", test::xyz(1, 1, 1)}});
  const auto first = find_icc_tag(profile, "kTRC");
  ASSERT_TRUE(first);
  EXPECT_EQ(Bytes(first->begin(), first->end()), kGamma22);
  EXPECT_FALSE(find_icc_tag(profile, "bTRC"));
  EXPECT_FALSE(find_icc_tag(profile, "ktrc"));
  EXPECT_FALSE(find_icc_tag(Bytes(131, 0), "kTRC"));
}

// The code is the number of thresholds at or below v: checked against that
// definition over a fine sweep, which the index must never overshoot.
void expect_encoding_counts_thresholds(const TransferLut& lut, const char* name) {
  for (int step = 0; step <= 100000; ++step) {
    const float v = static_cast<float>(step / 100000.0);
    // upper_bound needs the thresholds in ascending order. It steps past those equal to v, so its
    // distance from the start counts every threshold at or below v.
    const auto count = std::upper_bound(lut.thresholds.begin(), lut.thresholds.end(), v) - lut.thresholds.begin();
    ASSERT_EQ(encode_channel(lut, v), static_cast<float>(count)) << name << " at " << v;
  }
  // The sweep may miss the exact thresholds, where a comparison that leaves out equality would
  // give a code one too low.
  for (float threshold : lut.thresholds) {
    const auto count =
        std::upper_bound(lut.thresholds.begin(), lut.thresholds.end(), threshold) - lut.thresholds.begin();
    ASSERT_EQ(encode_channel(lut, threshold), static_cast<float>(count)) << name << " at " << threshold;
  }
}

TEST(EncodeChannel, GivesTheCodeWhoseIntervalHoldsTheValue) {
  const TransferLut srgb = srgb_transfer_lut();
  // A curv tag with a count of zero is the identity curve: the signature, four reserved bytes,
  // then the count.
  const TransferLut identity = *parse_trc(Bytes().tag("curv").u32(0).u32(0));
  const TransferLut gamma = *parse_trc(kGamma22);
  // Dark codes all map to 0 up to x = 0.099.
  const TransferLut toe = *parse_trc(test::para(1, {1, 1, -0.099}));
  expect_encoding_counts_thresholds(srgb, "sRGB");
  expect_encoding_counts_thresholds(identity, "identity");
  expect_encoding_counts_thresholds(gamma, "gamma 2.2");
  expect_encoding_counts_thresholds(toe, "toe");

  // 0.5 * 255 is 127.5, exactly between two codes, and the tie goes to the higher one.
  EXPECT_EQ(encode_channel(identity, 0.5f), 128);
  EXPECT_EQ(encode_channel(toe, 0.0f), 25);  // the thresholds equal to 0
  for (const TransferLut* lut : {&srgb, &identity, &gamma, &toe}) {
    EXPECT_EQ(encode_channel(*lut, 1.0f), 255);
    EXPECT_EQ(encode_channel(*lut, 2.0f), 255);
    // NaN fails every comparison, so it needs a defined result. The expected value is the code for
    // 0, which is 25 for the toe curve, not 0.
    EXPECT_EQ(encode_channel(*lut, std::numeric_limits<float>::quiet_NaN()), encode_channel(*lut, 0.0f));
    EXPECT_EQ(encode_channel(*lut, -1.0f), encode_channel(*lut, 0.0f));
  }
  EXPECT_EQ(encode_channel(srgb, std::numeric_limits<float>::quiet_NaN()), 0);
  // Each code's own light must encode back to that code. This holds only where the curve keeps
  // rising; on the toe curve codes 0 to 25 share the light 0.
  for (int code = 0; code < 256; ++code) EXPECT_EQ(encode_channel(srgb, srgb.forward[code]), code) << code;
}

}  // namespace
}  // namespace kestrova
