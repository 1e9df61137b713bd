#include "engine-libqz/heic_core/nclx_profile.h"

#include <lcms2.h>

#include <array>
#include <memory>
#include <optional>

#include "engine-core/jpeg/metadata_segments.h"

namespace kestrova {
namespace {

struct Chromaticities {
  const char* name;
  std::array<double, 2> red, green, blue, white;
};

constexpr std::array<double, 2> kD65{0.3127, 0.3290};
constexpr std::array<double, 2> kIlluminantC{0.310, 0.316};

// H.273 colour primaries other than BT.709, which needs no profile.
std::optional<Chromaticities> chromaticities(std::uint16_t primaries) {
  switch (primaries) {
    case 4: return Chromaticities{"BT.470 System M", {0.67, 0.33}, {0.21, 0.71}, {0.14, 0.08}, kIlluminantC};
    case 5: return Chromaticities{"BT.601 625", {0.64, 0.33}, {0.29, 0.60}, {0.15, 0.06}, kD65};
    case 6:
    case 7: return Chromaticities{"BT.601 525", {0.630, 0.340}, {0.310, 0.595}, {0.155, 0.070}, kD65};
    case 8: return Chromaticities{"Generic film", {0.681, 0.319}, {0.243, 0.692}, {0.145, 0.049}, kIlluminantC};
    case 9: return Chromaticities{"BT.2020", {0.708, 0.292}, {0.170, 0.797}, {0.131, 0.046}, kD65};
    case 11: return Chromaticities{"DCI-P3", {0.680, 0.320}, {0.265, 0.690}, {0.150, 0.060}, {0.314, 0.351}};
    case 12: return Chromaticities{"Display P3", {0.680, 0.320}, {0.265, 0.690}, {0.150, 0.060}, kD65};
    case 22: return Chromaticities{"EBU 3213", {0.630, 0.340}, {0.295, 0.605}, {0.155, 0.077}, kD65};
    default: return std::nullopt;
  }
}

bool high_dynamic_range(std::uint16_t transfer) { return transfer == 16 || transfer == 18; }

// The primaries a profile is built on: their own, or BT.709 (sRGB's) where
// the primaries are BT.709, unspecified or unknown but the transfer is gamma
// 2.2, gamma 2.8 or linear light, which a reader without a profile would
// decode with the sRGB curve.
std::optional<Chromaticities> profile_chromaticities(const NclxColour& nclx) {
  if (std::optional<Chromaticities> own = chromaticities(nclx.primaries)) return own;
  constexpr std::array<double, 2> kRed{0.64, 0.33}, kGreen{0.30, 0.60}, kBlue{0.15, 0.06};
  switch (nclx.transfer) {
    case 4: return Chromaticities{"BT.709 gamma 2.2", kRed, kGreen, kBlue, kD65};
    case 5: return Chromaticities{"BT.709 gamma 2.8", kRed, kGreen, kBlue, kD65};
    case 8: return Chromaticities{"BT.709 linear", kRed, kGreen, kBlue, kD65};
    default: return std::nullopt;
  }
}

// The decoding curve of the transfer: plain powers where H.273 gives one,
// the sRGB curve for the SDR curves phones write (BT.709, BT.601, sRGB,
// BT.2020) and for everything else.
cmsToneCurve* transfer_curve(std::uint16_t transfer) {
  switch (transfer) {
    case 4: {
      const double gamma[] = {2.2};
      return cmsBuildParametricToneCurve(nullptr, 1, gamma);
    }
    case 5: {
      const double gamma[] = {2.8};
      return cmsBuildParametricToneCurve(nullptr, 1, gamma);
    }
    case 8: {
      const double gamma[] = {1.0};
      return cmsBuildParametricToneCurve(nullptr, 1, gamma);
    }
    default: {
      const double srgb[] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
      return cmsBuildParametricToneCurve(nullptr, 4, srgb);
    }
  }
}

struct ProfileCloser {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
struct CurveFreer {
  void operator()(cmsToneCurve* curve) const { cmsFreeToneCurve(curve); }
};
struct MluFreer {
  void operator()(cmsMLU* mlu) const { cmsMLUfree(mlu); }
};

bool set_text(cmsHPROFILE profile, cmsTagSignature tag, const char* text) {
  const std::unique_ptr<cmsMLU, MluFreer> mlu(cmsMLUalloc(nullptr, 1));
  return mlu && cmsMLUsetASCII(mlu.get(), "en", "US", text) && cmsWriteTag(profile, tag, mlu.get());
}

// The header's creation date (bytes 24 to 35): lcms writes the time of the
// call, which would make every output of the same photo differ.
void fix_creation_date(std::vector<std::uint8_t>& profile) {
  constexpr std::array<std::uint8_t, 12> kDate{0x07, 0xEA, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0};  // 2026-01-01
  if (profile.size() >= 36) std::copy(kDate.begin(), kDate.end(), profile.begin() + 24);
}

}  // namespace

std::vector<std::uint8_t> nclx_icc_profile(const NclxColour& nclx) {
  if (high_dynamic_range(nclx.transfer)) return {};
  const std::optional<Chromaticities> c = profile_chromaticities(nclx);
  if (!c) return {};
  const cmsCIExyY white{c->white[0], c->white[1], 1.0};
  const cmsCIExyYTRIPLE primaries{{c->red[0], c->red[1], 1.0},
                                  {c->green[0], c->green[1], 1.0},
                                  {c->blue[0], c->blue[1], 1.0}};
  const std::unique_ptr<cmsToneCurve, CurveFreer> curve(transfer_curve(nclx.transfer));
  if (!curve) return {};
  cmsToneCurve* curves[3] = {curve.get(), curve.get(), curve.get()};
  const std::unique_ptr<void, ProfileCloser> profile(cmsCreateRGBProfile(&white, &primaries, curves));
  if (!profile) return {};
  if (!set_text(profile.get(), cmsSigProfileDescriptionTag, c->name) ||
      !set_text(profile.get(), cmsSigCopyrightTag, "No copyright, use freely"))
    return {};
  cmsUInt32Number size = 0;
  if (!cmsSaveProfileToMem(profile.get(), nullptr, &size) || size == 0) return {};
  std::vector<std::uint8_t> bytes(size);
  if (!cmsSaveProfileToMem(profile.get(), bytes.data(), &size)) return {};
  bytes.resize(size);
  fix_creation_date(bytes);
  return bytes;
}

std::vector<std::uint8_t> added_icc_profile(const PrimaryColour& colour) {
  if (colour.has_icc || !colour.nclx) return {};
  return nclx_icc_profile(*colour.nclx);
}

std::vector<std::uint8_t> with_icc_profile(std::span<const std::uint8_t> jpeg, std::span<const std::uint8_t> icc) {
  std::vector<std::uint8_t> out(jpeg.begin(), jpeg.end());
  if (icc.empty() || jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return out;
  const MetadataSegments segments = build_metadata_segments({}, {}, icc);
  if (segments.icc_left_out || segments.bytes.size() < 4) return out;
  // JFIF and Exif readers look for their segment first.
  std::size_t at = 2;
  while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && (jpeg[at + 1] == 0xE0 || jpeg[at + 1] == 0xE1)) {
    const std::size_t length = std::size_t{jpeg[at + 2]} << 8 | jpeg[at + 3];
    if (length < 2 || at + 2 + length > jpeg.size()) break;
    at += 2 + length;
  }
  out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), segments.bytes.begin() + 2, segments.bytes.end() - 2);
  return out;
}

}  // namespace kestrova
