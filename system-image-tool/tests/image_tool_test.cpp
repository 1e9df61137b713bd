// The engine's image tool against libheif's own heif-convert and heif-info
// and exiftool as independent readers, on heif-enc's files and on files the
// test-side writer wraps with rotation, mirror and an ICC profile.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "engine-core/jpeg/exif_orientation.h"
#include "engine-core/jpeg/frame.h"
#include "engine-core/jpeg/icc_profile.h"
#include "engine-core/tests/shell_command.h"
#include "system-image-tool/tests/read_pixels.h"
#include "system-image-tool/tests/tool_test_files.h"
#include "tools/heic-samples/heif_writer.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using heif_writer::Bytes;
using namespace shell_command;
using test::Pixels;
using test::pixels_of;

using test::kFixtures;
using test::kTool;
using test::read_file;
const fs::path kSrgb = "/usr/share/color/icc/sRGB.icc";

void write_file(const fs::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

double mean_difference(const Pixels& a, const Pixels& b) {
  if (a.width != b.width || a.height != b.height) return 1e9;
  double sum = 0;
  for (std::size_t i = 0; i < a.rgb.size(); ++i) sum += std::abs(int(a.rgb[i]) - int(b.rgb[i]));
  return sum / double(a.rgb.size());
}

class ImageTool : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(run("heif-convert --help").status == 127, false) << "heif-convert is missing; run tools/install-deps";
    std::string pattern = (fs::temp_directory_path() / "image-tool-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The fixture's single coded image wrapped with the given options.
  fs::path wrapped(const std::string& name, std::vector<Bytes> extra) {
    const std::vector<heif_writer::CodedImage> images =
        heif_writer::coded_images(read_file(kFixtures / "single-420.heic"));
    heif_writer::File file;
    file.primary = 1;
    heif_writer::Item item{1, "hvc1", images[0].data, false, false,
                           {heif_writer::hvcc(images[0].hvcc), heif_writer::ispe(images[0].width, images[0].height)}};
    for (Bytes& property : extra) item.properties.push_back(std::move(property));
    file.items.push_back(item);
    file.items.push_back({2, "Exif", heif_writer::exif_item(read_file(kFixtures / "single-420.heic")), false, true, {}});
    file.references.push_back({"cdsc", 2, {1}});
    const fs::path path = dir_ / name;
    write_file(path, heif_writer::write_heif(file));
    return path;
  }

  CommandResult convert(const fs::path& in, const fs::path& out, const std::string& long_edge = "") {
    return run(quoted(kTool) + " -s format jpeg -s formatOptions 100 " +
               (long_edge.empty() ? "" : "-Z " + long_edge + " ") + quoted(in) + " --out " + quoted(out));
  }

  fs::path dir_;
};

TEST_F(ImageTool, ReportsTheDisplayedSizeAsHeifInfoDoes) {
  const fs::path rotated = wrapped("rotated.heic", {heif_writer::irot(1)});
  for (const fs::path& file : {kFixtures / "single-420.heic", kFixtures / "odd-250x187.heic", rotated}) {
    SCOPED_TRACE(file);
    const CommandResult size = run(quoted(kTool) + " -g pixelWidth -g pixelHeight " + quoted(file));
    ASSERT_EQ(size.status, 0) << size.output;
    // heif-info: "image: WxH (id=N), primary".
    const CommandResult info = run("heif-info " + quoted(file) + " | grep primary");
    unsigned w = 0, h = 0;
    ASSERT_EQ(std::sscanf(info.output.c_str(), " image: %ux%u", &w, &h), 2) << info.output;
    EXPECT_EQ(size.output, file.string() + "\n  pixelWidth: " + std::to_string(w) + "\n  pixelHeight: " +
                               std::to_string(h) + "\n");
  }
}

// heif-convert applies the rotation and mirror as well: its PNG is the
// displayed image, and the tool's JPEG must show the same picture.
TEST_F(ImageTool, ConvertsTheDisplayedPictureAsHeifConvertDoes) {
  const std::vector<std::pair<std::string, std::vector<Bytes>>> cases = {
      {"plain", {}},
      {"rotated", {heif_writer::irot(1)}},
      {"turned", {heif_writer::irot(2)}},
      {"mirrored", {heif_writer::imir(0)}},
      {"mirrored-other-axis-rotated", {heif_writer::imir(1), heif_writer::irot(3)}},
      {"cropped", {heif_writer::clap(200, 150)}},
  };
  for (const auto& [name, properties] : cases) {
    SCOPED_TRACE(name);
    const fs::path heic = wrapped(name + ".heic", properties);
    const fs::path jpeg = dir_ / (name + ".jpg");
    const CommandResult converted = convert(heic, jpeg);
    ASSERT_EQ(converted.status, 0) << converted.output;
    const fs::path png = dir_ / (name + ".png");
    ASSERT_EQ(run("heif-convert " + quoted(heic) + " " + quoted(png)).status, 0);
    const Pixels ours = pixels_of(jpeg);
    const Pixels oracle = pixels_of(png);
    EXPECT_LT(mean_difference(ours, oracle), 1.5) << ours.width << "x" << ours.height;
  }
  // Another decode of a different picture is far off: the measure would see
  // a wrong turn.
  EXPECT_GT(mean_difference(pixels_of(dir_ / "plain.jpg"), pixels_of(dir_ / "turned.png")), 10);
}

TEST_F(ImageTool, CarriesExifAndProfileWithTheOrientationReset) {
  // Exif orientation 6 in the HEIC (exiftool writes it): HEIF readers go by
  // irot alone, and the pixels come out turned already, so the JPEG must
  // say 1 or nothing, or viewers would turn it twice.
  const fs::path heic = wrapped("profiled.heic", {heif_writer::colr_icc(read_file(kSrgb)), heif_writer::irot(1)});
  ASSERT_EQ(run("exiftool -q -overwrite_original -Orientation#=6 " + quoted(heic)).status, 0);
  const fs::path jpeg = dir_ / "profiled.jpg";
  ASSERT_EQ(convert(heic, jpeg).status, 0);
  const Bytes out = read_file(jpeg);
  EXPECT_EQ(collect_icc_profile(out), read_file(kSrgb));
  const CommandResult tags = run("exiftool -s3 -Make -Model " + quoted(jpeg));
  EXPECT_EQ(tags.output, "Kestrova-Test\nFixture\n");
  const std::optional<std::uint32_t> orientation = exif_orientation(out);
  EXPECT_TRUE(!orientation || *orientation == 1);
  const std::optional<FrameInfo> frame = frame_info(out);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->width, 192u);
  EXPECT_EQ(frame->height, 256u);
}

TEST_F(ImageTool, ShrinksToTheLongEdgeAndTakesEveryKindOfStream) {
  for (const char* name : {"single-420.heic", "single-422.heic", "single-444.heic", "single-10bit.heic",
                           "odd-250x187.heic"}) {
    SCOPED_TRACE(name);
    const fs::path full = dir_ / (std::string(name) + ".jpg");
    ASSERT_EQ(convert(kFixtures / name, full).status, 0);
    const fs::path png = dir_ / (std::string(name) + ".png");
    ASSERT_EQ(run("heif-convert " + quoted(kFixtures / name) + " " + quoted(png)).status, 0);
    EXPECT_LT(mean_difference(pixels_of(full), pixels_of(png)), 1.5);

    const fs::path small = dir_ / (std::string(name) + "-64.jpg");
    ASSERT_EQ(convert(kFixtures / name, small, "64").status, 0);
    const std::optional<FrameInfo> frame = frame_info(read_file(small));
    ASSERT_TRUE(frame);
    EXPECT_EQ(std::max(frame->width, frame->height), 64u);
  }
  const fs::path same = dir_ / "same.jpg";
  ASSERT_EQ(convert(kFixtures / "single-420.heic", same, "4096").status, 0);
  EXPECT_EQ(frame_info(read_file(same))->width, 256u) << "never enlarged";
}

// heif-enc's four 128 x 128 images as the tiles of a 256 x 256 grid, the
// way phones store their photos; `zeroed` tile's coded data is all zeros,
// cut to whole 4-byte words when `whole_words` (every NAL then reads as
// empty, where a ragged end is a length field cut short).
Bytes tile_grid(int zeroed = -1, bool whole_words = false) {
  const std::vector<heif_writer::CodedImage> tiles = heif_writer::coded_images(read_file(kFixtures / "tiles-2x2.heic"));
  heif_writer::File file;
  heif_writer::Reference dimg{"dimg", 5, {}};
  for (std::uint32_t id = 1; id <= 4; ++id) {
    const heif_writer::CodedImage& tile = tiles.at(id - 1);
    Bytes data = tile.data;
    if (int(id) - 1 == zeroed) data.assign(whole_words ? data.size() / 4 * 4 : data.size(), 0);
    file.items.push_back({id, "hvc1", data, false, true,
                          {heif_writer::hvcc(tile.hvcc), heif_writer::ispe(tile.width, tile.height)}});
    dimg.to.push_back(id);
  }
  file.primary = 5;
  file.items.push_back({5, "grid", heif_writer::grid_descriptor(2, 2, 256, 256), true, false,
                        {heif_writer::ispe(256, 256)}});
  file.references.push_back(dimg);
  return heif_writer::write_heif(file);
}

// A tile that does not decode is not delivered as a block of garbage: the
// tool answers 3 and writes nothing, whichever tile it is.
TEST_F(ImageTool, RefusesAGridWithADamagedTile) {
  const fs::path whole = dir_ / "grid.heic";
  write_file(whole, tile_grid());
  ASSERT_EQ(convert(whole, dir_ / "grid.jpg").status, 0);
  const fs::path png = dir_ / "grid.png";
  ASSERT_EQ(run("heif-convert " + quoted(whole) + " " + quoted(png)).status, 0);
  EXPECT_LT(mean_difference(pixels_of(dir_ / "grid.jpg"), pixels_of(png)), 1.5);

  for (int damage = 0; damage < 8; ++damage) {
    const int tile = damage % 4;
    const bool whole_words = damage >= 4;
    SCOPED_TRACE(testing::Message() << "tile " << tile << (whole_words ? ", whole words" : ""));
    const fs::path damaged = dir_ / ("damaged-" + std::to_string(damage) + ".heic");
    write_file(damaged, tile_grid(tile, whole_words));
    const fs::path out = dir_ / ("damaged-" + std::to_string(damage) + ".jpg");
    const CommandResult converted = convert(damaged, out);
    EXPECT_EQ(converted.status, 3) << converted.output;
    EXPECT_NE(converted.output.find("damaged"), std::string::npos) << converted.output;
    EXPECT_FALSE(fs::exists(out));
    // Its size is still known: only the pixels are lost.
    EXPECT_EQ(run(quoted(kTool) + " -g pixelWidth -g pixelHeight " + quoted(damaged)).status, 0);
  }
}

TEST_F(ImageTool, NeverReplacesAFileAndAnswersOnlyItsTwoCalls) {
  const fs::path existing = dir_ / "existing.jpg";
  write_file(existing, Bytes{1, 2, 3});
  EXPECT_EQ(convert(kFixtures / "single-420.heic", existing).status, 1);
  EXPECT_EQ(read_file(existing), (Bytes{1, 2, 3}));
  fs::create_symlink(dir_ / "elsewhere.jpg", dir_ / "link.jpg");
  EXPECT_EQ(convert(kFixtures / "single-420.heic", dir_ / "link.jpg").status, 1);
  EXPECT_FALSE(fs::exists(dir_ / "elsewhere.jpg"));

  write_file(dir_ / "not.heic", Bytes{'n', 'o', 't'});
  EXPECT_EQ(convert(dir_ / "not.heic", dir_ / "out.jpg").status, 1);
  EXPECT_FALSE(fs::exists(dir_ / "out.jpg"));
  EXPECT_EQ(run(quoted(kTool) + " -g pixelWidth -g pixelHeight " + quoted(dir_ / "not.heic")).status, 1);

  for (const std::string& args :
       {std::string(""), std::string("-g pixelHeight -g pixelWidth x"), std::string("-s format png x --out y"),
        std::string("-s format jpeg -s formatOptions 100 -Z 0 x --out y"),
        std::string("-s format jpeg -s formatOptions 100 x y")}) {
    SCOPED_TRACE(args);
    EXPECT_EQ(run(quoted(kTool) + " " + args).status, 2);
  }
}

}  // namespace
}  // namespace kestrova
