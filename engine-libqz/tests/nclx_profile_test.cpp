// The ICC profiles made for nclx-described HEIC photos, checked by what lcms2
// does with them: pixels through the profile to sRGB must land where the
// published primaries put them.
#include "engine-libqz/heic_core/nclx_profile.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <array>
#include <cmath>

#include "engine-core/jpeg/icc_profile.h"

namespace kestrova {
namespace {

// Linear Display P3 and BT.2020 to linear sRGB, from the published
// primaries and D65.
constexpr double kP3ToSrgb[3][3] = {
    {1.2249, -0.2249, 0.0}, {-0.0421, 1.0421, 0.0}, {-0.0196, -0.0786, 1.0983}};
// Rows are output channels and columns input channels. Each row adds up to 1 within rounding, so
// equal red, green and blue stay equal and white stays white.
constexpr double kBt2020ToSrgb[3][3] = {
    {1.6605, -0.5876, -0.0728}, {-0.1246, 1.1329, -0.0083}, {-0.0182, -0.1006, 1.1187}};

// The straight part near zero also takes negative values, so pow is not called with a negative
// base. srgb_encode is built the same way and undoes this one.
double srgb_decode(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
double srgb_encode(double c) { return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055; }

// Samples go in and out as doubles, so no rounding to 8 bits hides or adds an error. Without a
// transform the result stays at zeros, which is far from the colours the caller expects and shows
// up as a mismatch.
std::array<double, 3> through_lcms(const std::vector<std::uint8_t>& icc, std::array<double, 3> rgb) {
  cmsHPROFILE from = cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
  cmsHPROFILE to = cmsCreate_sRGBProfile();
  cmsHTRANSFORM t = cmsCreateTransform(from, TYPE_RGB_DBL, to, TYPE_RGB_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
  std::array<double, 3> out{};
  if (t != nullptr) cmsDoTransform(t, rgb.data(), out.data(), 1);
  if (t != nullptr) cmsDeleteTransform(t);
  if (from != nullptr) cmsCloseProfile(from);
  cmsCloseProfile(to);
  return out;
}

TEST(NclxProfile, WidePrimariesLandWhereThePublishedMatricesPutThem) {
  struct Case {
    std::uint16_t primaries;
    const double (*matrix)[3];
  };
  // Code 12 stands for Display P3 primaries and 9 for BT.2020. Both are paired with transfer 13,
  // the sRGB curve, so that the primaries alone make the difference from sRGB.
  for (const Case c : {Case{12, kP3ToSrgb}, Case{9, kBt2020ToSrgb}}) {
    const std::vector<std::uint8_t> icc = nclx_icc_profile({c.primaries, 13, 6, true});
    ASSERT_FALSE(icc.empty()) << c.primaries;
    EXPECT_EQ(icc, nclx_icc_profile({c.primaries, 13, 6, true})) << "the same bytes every time";
    // Colours inside both gamuts.
    for (const std::array<double, 3> rgb : {std::array{0.6, 0.5, 0.4}, std::array{0.3, 0.6, 0.5},
                                            std::array{0.5, 0.5, 0.5}, std::array{0.45, 0.4, 0.7}}) {
      std::array<double, 3> linear{}, expected{};
      // The matrices hold for linear light, so the curve is undone before them and applied again
      // after. Grey shows the path: 0.5 decodes to about 0.214, each row leaves it there, and it
      // encodes back to 0.5.
      for (int i = 0; i < 3; ++i) linear[i] = srgb_decode(rgb[i]);
      for (int i = 0; i < 3; ++i)
        expected[i] = srgb_encode(c.matrix[i][0] * linear[0] + c.matrix[i][1] * linear[1] + c.matrix[i][2] * linear[2]);
      const std::array<double, 3> got = through_lcms(icc, rgb);
      // The tolerance is about one step of an 8-bit sample, 1/255 or 0.0039.
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], expected[i], 0.004) << c.primaries << " channel " << i;
    }
  }
}

// Gamma 2.2, gamma 2.8 and linear light are no sRGB curve whatever the
// primaries: without a profile a reader decodes them as sRGB. Primaries
// without published chromaticities of their own are taken as BT.709.
TEST(NclxProfile, PowerAndLinearTransfersGetTheirCurveWhateverThePrimaries) {
  cmsCIExyY d65{0.3127, 0.3290, 1.0};
  cmsCIExyYTRIPLE bt709{{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
  // One curve serves all three channels. The new profile keeps its own copies, so the curve can be
  // freed once the profile is made.
  cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
  cmsToneCurve* linear3[3] = {linear, linear, linear};
  cmsHPROFILE linear_bt709 = cmsCreateRGBProfile(&d65, &bt709, linear3);
  cmsFreeToneCurve(linear);
  ASSERT_NE(linear_bt709, nullptr);

  struct Case {
    std::uint16_t transfer;
    double gamma;
  };
  // 1 is BT.709 itself, 2 means unspecified and 99 is not assigned. The last two must behave like
  // the first.
  for (const std::uint16_t primaries : {1, 2, 99}) {
    for (const Case c : {Case{4, 2.2}, Case{5, 2.8}, Case{8, 1.0}}) {
      const std::vector<std::uint8_t> icc = nclx_icc_profile({primaries, c.transfer, 6, true});
      ASSERT_FALSE(icc.empty()) << primaries << " " << c.transfer;
      cmsHPROFILE profile = cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
      ASSERT_NE(profile, nullptr);
      for (const cmsTagSignature tag : {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag}) {
        // The curve belongs to the profile: it must not be freed here and is valid until the
        // profile is closed.
        const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(profile, tag));
        ASSERT_NE(curve, nullptr);
        // The curve is read directly first, so that a wrong exponent is told apart from wrong
        // primaries. At 0.5, gamma 2.2 gives about 0.218 and gamma 2.8 about 0.144.
        for (const float v : {0.05f, 0.2f, 0.5f, 0.9f})
          EXPECT_NEAR(cmsEvalToneCurveFloat(curve, v), std::pow(v, c.gamma), 1e-3)
              << primaries << " " << c.transfer << " at " << v;
      }
      // To linear BT.709 light: only the curve applies, the primaries are the same.
      cmsHTRANSFORM to_linear = cmsCreateTransform(profile, TYPE_RGB_DBL, linear_bt709, TYPE_RGB_DBL,
                                                   INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
      ASSERT_NE(to_linear, nullptr);
      // If the primaries in the profile differed from BT.709, the channels would mix and coloured
      // input would miss its own power value. The grey entry would not show that, the two others
      // do.
      for (const std::array<double, 3> rgb : {std::array{0.6, 0.5, 0.4}, std::array{0.3, 0.6, 0.5},
                                              std::array{0.5, 0.5, 0.5}}) {
        std::array<double, 3> got{};
        cmsDoTransform(to_linear, rgb.data(), got.data(), 1);
        for (int i = 0; i < 3; ++i)
          EXPECT_NEAR(got[i], std::pow(rgb[i], c.gamma), 0.003) << primaries << " " << c.transfer << " channel " << i;
      }
      cmsDeleteTransform(to_linear);
      cmsCloseProfile(profile);
    }
  }
  cmsCloseProfile(linear_bt709);
}

TEST(NclxProfile, NoProfileWhereReadersNeedNoneOrThePixelsAreToneMapped) {
  EXPECT_TRUE(nclx_icc_profile({1, 13, 6, true}).empty()) << "BT.709 primaries are sRGB's";
  // Code 2 in all three places says that nothing is specified, so there is nothing to build a
  // profile from.
  EXPECT_TRUE(nclx_icc_profile({2, 2, 2, false}).empty());
  EXPECT_TRUE(nclx_icc_profile({99, 13, 6, true}).empty()) << "unknown primaries";
  EXPECT_TRUE(nclx_icc_profile({9, 16, 9, false}).empty()) << "PQ";
  EXPECT_TRUE(nclx_icc_profile({9, 18, 9, false}).empty()) << "HLG";
  // Transfer 14 is an ordinary camera curve and not an HDR one, so BT.2020 with it does get a
  // profile. This shows that the two cases above are refused for their transfer and not for their
  // primaries.
  EXPECT_FALSE(nclx_icc_profile({9, 14, 9, false}).empty());

  // The flag says whether the file has an ICC profile of its own. A profile is added just when the
  // nclx description is there and the flag is false.
  const NclxColour p3{12, 13, 6, true};
  EXPECT_TRUE(added_icc_profile({p3, true}).empty()) << "the file's own profile describes it";
  EXPECT_TRUE(added_icc_profile({std::nullopt, false}).empty());
  EXPECT_EQ(added_icc_profile({p3, false}), nclx_icc_profile(p3));
}

TEST(NclxProfile, TheProfileGoesAfterTheJfifAndExifSegments) {
  const std::vector<std::uint8_t> icc = nclx_icc_profile({12, 13, 6, true});
  // SOI, APP0 (4 payload bytes), APP1 (2), DQT stub, EOI.
  const std::vector<std::uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 6, 'J', 'F', 'I', 'F', 0xFF, 0xE1, 0, 4, 'E', 'x',
                                          0xFF, 0xDB, 0, 2, 0xFF, 0xD9};
  // The profile belongs at byte 16: 2 bytes of SOI, 8 of APP0 and 6 of APP1, where each segment is
  // its 2-byte marker plus its length field, and that length counts itself.
  const std::vector<std::uint8_t> out = with_icc_profile(jpeg, icc);
  // The 18 bytes are 2 for the marker, 2 for the length, 12 for the name with its zero and 2 for
  // the sequence numbers. The sum holds for a profile that fits into one segment.
  ASSERT_EQ(out.size(), jpeg.size() + icc.size() + 18);  // marker, length and "ICC_PROFILE\0" n m
  EXPECT_TRUE(std::equal(jpeg.begin(), jpeg.begin() + 16, out.begin()));
  EXPECT_EQ(out[16], 0xFF);
  EXPECT_EQ(out[17], 0xE2);
  EXPECT_TRUE(std::equal(jpeg.begin() + 16, jpeg.end(), out.end() - 6));
  EXPECT_EQ(collect_icc_profile(out), icc);

  // With no profile to add, or with input that does not start as a JPEG, the bytes come back
  // unchanged.
  EXPECT_EQ(with_icc_profile(jpeg, {}), jpeg);
  const std::vector<std::uint8_t> not_jpeg = {0x89, 'P', 'N', 'G'};
  EXPECT_EQ(with_icc_profile(not_jpeg, icc), not_jpeg);
}

}  // namespace
}  // namespace kestrova
