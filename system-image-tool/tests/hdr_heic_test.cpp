// The image tool on 10-bit HEICs made with heif-enc: SDR ones against
// libheif's own 16-bit decode, and PQ and HLG ones, encoded here from an SDR
// photo, against that photo in CIELAB (lcms2): a JPEG viewer must see about
// the same picture, not the dark or washed-out one their codes make as SDR.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <libheif/heif.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "engine-core/jpeg/icc_profile.h"
#include "engine-core/tests/shell_command.h"
#include "system-image-tool/heic_source.h"
#include "system-image-tool/tests/read_pixels.h"
#include "system-image-tool/tests/tool_test_files.h"
#include "tools/heic-samples/heif_writer.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using namespace shell_command;
using test::Pixels;
using test::pixels_of;

using test::kFixtures;
using test::kTool;
using test::read_file;

struct LabMeans {
  double lightness = 0;
  double chroma = 0;
};

LabMeans lab_means(const Pixels& p) {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  cmsHTRANSFORM to_lab = cmsCreateTransform(srgb, TYPE_RGB_8, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
  const std::size_t count = std::size_t{p.width} * p.height;
  std::vector<cmsCIELab> values(count);
  cmsDoTransform(to_lab, p.rgb.data(), values.data(), cmsUInt32Number(count));
  cmsDeleteTransform(to_lab);
  cmsCloseProfile(srgb);
  cmsCloseProfile(lab);
  LabMeans means;
  for (const cmsCIELab& v : values) {
    means.lightness += v.L;
    means.chroma += std::hypot(v.a, v.b);
  }
  means.lightness /= double(count);
  means.chroma /= double(count);
  return means;
}

// The SDR photo as HDR signal, BT.2408's way for display light: its linear
// light in BT.2020 primaries with its white at 203 nits, coded as PQ, or
// taken back through the HLG OOTF of a 1000-nit display to scene light and
// coded as HLG (white then lands near 75 % signal).
double srgb_to_linear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

double pq_of_nits(double nits) {
  const double m1 = 2610.0 / 16384, m2 = 2523.0 / 32, c1 = 3424.0 / 4096, c2 = 2413.0 / 128, c3 = 2392.0 / 128;
  const double y = std::pow(nits / 10000.0, m1);
  return std::pow((c1 + c2 * y) / (1 + c3 * y), m2);
}

double hlg_of_scene(double e) {
  const double a = 0.17883277, b = 0.28466892, c = 0.55991073;
  return e <= 1.0 / 12 ? std::sqrt(3 * e) : a * std::log(12 * e - b) + c;
}

enum class Hdr { pq, hlg };

// heif-enc (1.15) takes the colour options but writes no colour property,
// and codes with its defaults: BT.601 matrix, full range. Its coded image is
// wrapped again with an nclx property that says so and names the primaries
// and transfer the samples were made in.
void label_nclx(const fs::path& heic, std::uint16_t primaries, std::uint16_t transfer,
                std::vector<heif_writer::Bytes> extra = {}) {
  using namespace heif_writer;
  const std::vector<CodedImage> images = coded_images(read_file(heic));
  ASSERT_EQ(images.size(), 1u);
  const Bytes nclx = box("colr", Bytes{'n', 'c', 'l', 'x'} + be16(primaries) + be16(transfer) + be16(6) + Bytes{0x80});
  File file;
  file.primary = 1;
  file.items.push_back({1, "hvc1", images[0].data, false, false,
                        {hvcc(images[0].hvcc), ispe(images[0].width, images[0].height), nclx}});
  for (Bytes& property : extra) file.items[0].properties.push_back(std::move(property));
  const Bytes bytes = write_heif(file);
  std::ofstream(heic, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A 16-bit PNG for heif-enc.
void write_hdr_png(const Pixels& sdr, Hdr kind, const fs::path& png) {
  // BT.2087: linear BT.709 to linear BT.2020.
  const double m[9] = {0.6274, 0.3293, 0.0433, 0.0691, 0.9195, 0.0114, 0.0164, 0.0880, 0.8956};
  const double gamma = 1.2, hlg_peak = 1000.0;
  const fs::path ppm = png.string() + ".ppm";
  {
    std::ofstream out(ppm, std::ios::binary);
    out << "P6\n" << sdr.width << " " << sdr.height << "\n65535\n";
    for (std::size_t i = 0; i < sdr.rgb.size(); i += 3) {
      double linear[3];
      for (int c = 0; c < 3; ++c) linear[c] = srgb_to_linear(sdr.rgb[i + c] / 255.0);
      double nits[3];
      for (int r = 0; r < 3; ++r)
        nits[r] = 203.0 * std::max(0.0, m[r * 3] * linear[0] + m[r * 3 + 1] * linear[1] + m[r * 3 + 2] * linear[2]);
      const double display_luminance = 0.2627 * nits[0] + 0.6780 * nits[1] + 0.0593 * nits[2];
      for (int r = 0; r < 3; ++r) {
        const double scene = display_luminance > 0 ? nits[r] / hlg_peak *
                                                         std::pow(display_luminance / hlg_peak, (1 - gamma) / gamma)
                                                   : 0.0;
        const double signal = kind == Hdr::pq ? pq_of_nits(nits[r]) : hlg_of_scene(scene);
        const long code = std::lround(std::clamp(signal, 0.0, 1.0) * 65535);
        out.put(char(code >> 8)).put(char(code & 0xFF));
      }
    }
  }
  ASSERT_EQ(run("convert " + quoted(ppm) + " -depth 16 PNG48:" + quoted(png)).status, 0);
}

class HdrHeic : public ::testing::Test {
 protected:
  void SetUp() override {
    if (run("heif-enc --help").status == 127) GTEST_SKIP() << "heif-enc is missing (libheif-examples)";
    std::string pattern = (fs::temp_directory_path() / "image-tool-hdr-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  CommandResult convert(const fs::path& in, const fs::path& out) {
    return run(quoted(kTool) + " -s format jpeg -s formatOptions 100 " + quoted(in) + " --out " + quoted(out));
  }

  fs::path dir_;
};

// libheif's 16-bit samples, each rounded to the nearest 8-bit code, are the
// tool's pixels exactly: none keeps only its top bits.
TEST_F(HdrHeic, TenBitSdrIsRoundedFromAllItsBits) {
  const fs::path file = kFixtures / "single-10bit.heic";
  heif_context* context = heif_context_alloc();
  std::unique_ptr<heif_context, decltype(&heif_context_free)> owned_context(context, heif_context_free);
  ASSERT_EQ(heif_context_read_from_file(context, file.c_str(), nullptr).code, heif_error_Ok);
  heif_image_handle* handle = nullptr;
  ASSERT_EQ(heif_context_get_primary_image_handle(context, &handle).code, heif_error_Ok);
  std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)> owned_handle(handle,
                                                                                       heif_image_handle_release);
  heif_image* image = nullptr;
  ASSERT_EQ(heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RRGGBB_LE, nullptr).code,
            heif_error_Ok);
  std::unique_ptr<heif_image, decltype(&heif_image_release)> owned_image(image, heif_image_release);
  ASSERT_EQ(heif_image_get_bits_per_pixel_range(image, heif_channel_interleaved), 10);
  const int width = heif_image_get_width(image, heif_channel_interleaved);
  const int height = heif_image_get_height(image, heif_channel_interleaved);
  int stride = 0;
  const std::uint8_t* plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);

  const RgbImage ours = HeicSource(file).decode_rgb();
  ASSERT_EQ(ours.width, unsigned(width));
  ASSERT_EQ(ours.height, unsigned(height));
  int off_by_truncation = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width * 3; ++x) {
      const std::uint8_t* sample = plane + std::size_t(stride) * y + 2 * x;
      const int value = sample[0] | sample[1] << 8;
      const long nearest = std::lround(value * 255.0 / 1023.0);
      ASSERT_EQ(ours.pixels[std::size_t(y) * width * 3 + x], nearest) << x / 3 << "," << y;
      off_by_truncation += nearest != (value >> 2);
    }
  EXPECT_GT(off_by_truncation, width * height / 8) << "the file tells rounding from truncation";

  // Through the JPEG at quality 100 the picture stays within its error.
  const fs::path jpeg = dir_ / "sdr10.jpg";
  ASSERT_EQ(convert(file, jpeg).status, 0);
  const Pixels decoded = pixels_of(jpeg);
  double sum = 0;
  for (std::size_t i = 0; i < decoded.rgb.size(); ++i) sum += std::abs(int(decoded.rgb[i]) - int(ours.pixels[i]));
  EXPECT_LT(sum / double(decoded.rgb.size()), 1.5);
}

TEST_F(HdrHeic, PqAndHlgComeOutAsTheSdrPictureTheyWereMadeFrom) {
  const char* photos = std::getenv("KESTROVA_SAMPLE_PHOTOS");
  const fs::path photo = fs::path(photos ? photos : "") / "chelsea-q95-420.jpg";
  if (photos == nullptr || !fs::exists(photo)) GTEST_SKIP() << "sample photos not fetched";
  const fs::path sdr_png = dir_ / "sdr.png";
  ASSERT_EQ(run("convert " + quoted(photo) + " -resize 512x512 -depth 8 " + quoted(sdr_png)).status, 0);
  const Pixels sdr = pixels_of(sdr_png);
  const LabMeans reference = lab_means(sdr);
  ASSERT_GT(reference.chroma, 5.0) << "a colourful photo";

  const std::tuple<const char*, Hdr, std::uint16_t> signals[] = {{"pq", Hdr::pq, 16}, {"hlg", Hdr::hlg, 18}};
  for (const auto& [name, kind, transfer] : signals) {
    SCOPED_TRACE(name);
    const fs::path png = dir_ / (std::string(name) + ".png");
    write_hdr_png(sdr, kind, png);
    const fs::path heic = dir_ / (std::string(name) + ".heic");
    const CommandResult encoded =
        run("heif-enc -q 90 -b 10 " + quoted(png) + " -o " + quoted(heic));
    ASSERT_EQ(encoded.status, 0) << encoded.output;
    label_nclx(heic, 9, transfer);

    const fs::path jpeg = dir_ / (std::string(name) + ".jpg");
    const CommandResult converted = convert(heic, jpeg);
    ASSERT_EQ(converted.status, 0) << converted.output;
    const LabMeans ours = lab_means(pixels_of(jpeg));
    EXPECT_GE(ours.chroma, 0.7 * reference.chroma) << ours.chroma << " against " << reference.chroma;
    EXPECT_NEAR(ours.lightness, reference.lightness, 15.0);

    // The codes shown as if they were SDR, as libheif's own converter
    // writes them: PQ's miss those bounds; HLG's, made to pass on SDR
    // screens, are still further from the photo than ours. The measure
    // sees a missing tone map.
    const fs::path untouched = dir_ / (std::string(name) + "-codes.png");
    ASSERT_EQ(run("heif-convert " + quoted(heic) + " " + quoted(untouched)).status, 0);
    const LabMeans codes = lab_means(pixels_of(untouched));
    if (kind == Hdr::pq) {
      EXPECT_TRUE(codes.chroma < 0.7 * reference.chroma || std::abs(codes.lightness - reference.lightness) > 15.0)
          << codes.chroma << " " << codes.lightness;
    }
    EXPECT_LT(std::abs(ours.lightness - reference.lightness), std::abs(codes.lightness - reference.lightness));
    EXPECT_LT(std::abs(ours.chroma - reference.chroma), std::abs(codes.chroma - reference.chroma));
  }

  // A file that says how bright it is, by its brightest pixel (clli) or its
  // mastering display's peak (mdcv), rolls off from there: told 4000 nits,
  // the tool makes room for light the picture does not have, so its whites
  // come out dimmer than with the usual 1000.
  using heif_writer::operator+;
  const heif_writer::Bytes bt2020_d65 = heif_writer::be16(8500) + heif_writer::be16(39850) + heif_writer::be16(6550) +
                                        heif_writer::be16(2300) + heif_writer::be16(35400) + heif_writer::be16(14600) +
                                        heif_writer::be16(15635) + heif_writer::be16(16450);
  const std::pair<std::string, heif_writer::Bytes> peaks[] = {
      {"clli", heif_writer::box("clli", heif_writer::be16(4000) + heif_writer::be16(400))},
      {"mdcv", heif_writer::box("mdcv", bt2020_d65 + heif_writer::be32(40'000'000) + heif_writer::be32(50))},
  };
  const Pixels usual = pixels_of(dir_ / "pq.jpg");
  std::size_t brightest = 0;
  for (std::size_t i = 0; i < usual.rgb.size(); ++i)
    if (usual.rgb[i] > usual.rgb[brightest]) brightest = i;
  for (const auto& [name, property] : peaks) {
    SCOPED_TRACE(name);
    const fs::path brighter = dir_ / ("pq-" + name + ".heic");
    fs::copy_file(dir_ / "pq.heic", brighter);
    label_nclx(brighter, 9, 16, {property});
    const fs::path brighter_jpeg = dir_ / ("pq-" + name + ".jpg");
    ASSERT_EQ(convert(brighter, brighter_jpeg).status, 0);
    const Pixels dimmer = pixels_of(brighter_jpeg);
    ASSERT_EQ(usual.rgb.size(), dimmer.rgb.size());
    EXPECT_LT(int(dimmer.rgb[brightest]) + 5, int(usual.rgb[brightest]));
  }

  // The pixels are sRGB now: a profile the file carries beside its nclx
  // describes the codes it had, and would make viewers show them wrongly.
  const fs::path profiled = dir_ / "pq-profiled.heic";
  fs::copy_file(dir_ / "pq.heic", profiled);
  label_nclx(profiled, 9, 16, {heif_writer::colr_icc(read_file("/usr/share/color/icc/sRGB.icc"))});
  const fs::path profiled_jpeg = dir_ / "pq-profiled.jpg";
  ASSERT_EQ(convert(profiled, profiled_jpeg).status, 0);
  EXPECT_FALSE(collect_icc_profile(read_file(profiled_jpeg)));
  EXPECT_EQ(pixels_of(profiled_jpeg).rgb, usual.rgb);
}

}  // namespace
}  // namespace kestrova
