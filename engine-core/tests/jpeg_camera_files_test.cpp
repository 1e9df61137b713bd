// Transplants between real photographs that exiftool has dressed up as camera
// files, checked with exiftool as an independent reader. The sample photos
// come from tools/fetch-sample-photos; ctest names their folder.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "engine-core/jpeg/completeness.h"
#include "engine-core/jpeg/exif_orientation.h"
#include "engine-core/jpeg/exif_thumbnail.h"
#include "engine-core/jpeg/frame.h"
#include "engine-core/jpeg/icc_profile.h"
#include "engine-core/jpeg/orientation_writer.h"
#include "engine-core/jpeg/product_marker.h"
#include "engine-core/jpeg/segments.h"
#include "engine-core/jpeg/transplant.h"
#include "engine-core/tests/jpeg_fixtures.h"
#include "engine-core/tests/shell_command.h"
#include "engine-core/thumb_exif.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using namespace jpeg_fixtures;
using namespace shell_command;
using nlohmann::json;

const fs::path kIccFolder = "/usr/share/color/icc";  // Debian's icc-profiles-free

// Reading a file that can't be opened gives an empty buffer, because the stream iterator is then
// at its end from the start.
Bytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stream is a temporary, so the file is flushed and closed by the end of the statement, and a
// command run next finds all its bytes.
void write_file(const fs::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A multi-picture APP2 put in front of the first table, and a second picture
// after the end marker that its index locates, as phones store a preview or
// depth map. The index offsets count from the APP2's TIFF header.
Bytes with_second_picture(const Bytes& jpeg, const Bytes& second) {
  const OrErrorText<SegmentScan> scan = scan_segments(jpeg);
  EXPECT_TRUE(scan);
  if (!scan) return jpeg;
  // Starts just behind the two-byte start marker and moves past the leading run of metadata
  // segments, so the index lands behind the camera's Exif and profile. The run ends at the first
  // other marker.
  std::size_t insert_at = 2;
  for (const JpegSegment& s : scan->segments) {
    if (!is_metadata_marker(s.marker)) break;
    insert_at = s.end;
  }
  // The size of the whole segment: marker 2, length 2, "MPF\0" 4 and index 82. It has to be fixed
  // beforehand because the index stores positions that lie behind the segment itself; the check on
  // app2 catches an index that has changed without this number.
  constexpr std::uint32_t kSegmentSize = 90;
  // Header 8, entry count 2, three entries of 12 and the next-directory link 4 come to 50, which
  // is where the two 16-byte picture records begin.
  constexpr std::uint32_t kEntriesOffset = 8 + 2 + 3 * 12 + 4;
  const auto primary_size = static_cast<std::uint32_t>(jpeg.size() + kSegmentSize);
  // The TIFF header sits 8 bytes into the APP2, behind marker, length and "MPF\0". With a jpeg of
  // 1000 bytes and insert_at 200, primary_size is 1090 and the offset 882; the header at 208 plus
  // 882 gives 1090, the first byte of the second picture.
  const auto second_offset = static_cast<std::uint32_t>(primary_size - (insert_at + 8));
  // All numbers are big-endian to match "MM". The four bytes "0100" fit in their entry, while the
  // 32 bytes of 0xB002 don't and are reached through kEntriesOffset. The first record has offset
  // 0, as it stands for the picture that holds the index; the second has the computed one.
  const Bytes index = bytes("MM") + Bytes{0x00, 0x2A} + u32(8, false) + u16be(3) +
                      u16be(0xB000) + u16be(7) + u32(4, false) + bytes("0100") +
                      u16be(0xB001) + u16be(4) + u32(1, false) + u32(2, false) +
                      u16be(0xB002) + u16be(7) + u32(32, false) + u32(kEntriesOffset, false) + u32(0, false) +
                      u32(0x20030000, false) + u32(primary_size, false) + u32(0, false) + u32(0, false) +
                      u32(0x00020002, false) + u32(static_cast<std::uint32_t>(second.size()), false) +
                      u32(second_offset, false) + u32(0, false);
  // The explicit length 4 keeps the closing NUL, which a plain C string conversion would drop.
  const Bytes app2 = segment(0xE2, bytes(std::string_view("MPF\0", 4)) + index);
  EXPECT_EQ(app2.size(), kSegmentSize);
  Bytes out(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(insert_at));
  out = out + app2 + Bytes(jpeg.begin() + static_cast<std::ptrdiff_t>(insert_at), jpeg.end()) + second;
  return out;
}

// Gives each test a temporary folder of its own and helpers that make files in it with the command
// line tools. A fatal failure in SetUp keeps the test body from running, so a test can count on
// the photos, exiftool, the sRGB profile and dir_ being there.
class CameraFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* photos = std::getenv("KESTROVA_SAMPLE_PHOTOS");
    ASSERT_NE(photos, nullptr) << "KESTROVA_SAMPLE_PHOTOS is not set; run the tests through ctest";
    photos_ = photos;
    ASSERT_TRUE(fs::is_regular_file(photos_ / "astronaut-q95-420.jpg"))
        << photos_ << " holds no sample photos; run tools/fetch-sample-photos " << photos_;
    ASSERT_EQ(run("exiftool -ver").status, 0) << "exiftool is missing; run tools/install-deps";
    ASSERT_TRUE(fs::is_regular_file(kIccFolder / "sRGB.icc")) << "no ICC profiles; run tools/install-deps";

    std::string pattern = (fs::temp_directory_path() / "camera-files-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern must be writable and is copied to dir_ only
    // after the call has worked. Until then dir_ stays empty, which TearDown relies on.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    // TearDown also runs after a failed SetUp, when there may be no folder yet. The error_code
    // overload reports a failed removal without throwing a filesystem error.
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
  }

  // A copy of a sample photo with the tags a phone writes.
  fs::path camera_file(const std::string& photo, const std::string& name, const std::string& tags) {
    // The name must be new within a test, because copy_file refuses an existing target. Tests that
    // loop over byte orders therefore put "II" or "MM" in it.
    const fs::path path = dir_ / name;
    fs::copy_file(photos_ / photo, path);
    // The tags go into the shell command as they stand, so callers quote values with spaces or a
    // "<" themselves. Without -overwrite_original, exiftool would leave a backup copy beside the
    // file.
    const CommandResult tagged = run("exiftool -q -overwrite_original " + tags + " " + quoted(path));
    EXPECT_EQ(tagged.status, 0) << tagged.output;
    return path;
  }

  // The photo decoded and encoded again by libjpeg's tools, at half size when
  // asked, with a product comment as the compression core writes one.
  Bytes reencoded(const fs::path& from, bool half) {
    // The name follows from the input, so camera.jpg becomes camera-encoded.jpg; the first test
    // builds that path again to decode the file.
    const fs::path out = dir_ / (from.stem().string() + "-encoded.jpg");
    // djpeg hands cjpeg bare pixels, which carry no Exif or profile. Camera tags found after a
    // transplant must therefore have come from the source.
    const CommandResult made = run("djpeg " + std::string(half ? "-scale 1/2 " : "") + quoted(from) +
                                   " | cjpeg -quality 80 -optimize | wrjpgcom -comment "
                                   "'Optimized by Kestrova 3.18.32.253404998-tst 0x00c0ffee' > " +
                                   quoted(out));
    EXPECT_EQ(made.status, 0) << made.output;
    return read_file(out);
  }

  json exiftool_json(const fs::path& path) {
    const CommandResult listed = run("exiftool -j -n " + quoted(path));
    EXPECT_EQ(listed.status, 0) << listed.output;
    // With exceptions turned off, unreadable output gives a discarded value that is no array. The
    // empty object returned in its place lets the callers' value() lookups fall back to their
    // defaults, so a test fails on its expectations and not on an exception.
    const json parsed = json::parse(listed.output, nullptr, false);
    EXPECT_TRUE(parsed.is_array() && parsed.size() == 1) << listed.output;
    return parsed.is_array() && !parsed.empty() ? parsed[0] : json::object();
  }

  fs::path photos_;
  fs::path dir_;
};

TEST_F(CameraFiles, TransplantKeepsMakeModelOrientationGpsProfileAndComment) {
  // The "#" in -Orientation#=6 makes exiftool take the raw number instead of a description. "<="
  // fills a tag from a file, and the single quotes around that argument keep the shell from
  // treating "<" as a redirection.
  const fs::path camera =
      camera_file("astronaut-q95-420.jpg", "camera.jpg",
                  "-Make='Fixture Optics' -Model='FO-1 Mark II' -Orientation#=6 "
                  "-GPSLatitude=48.8584 -GPSLatitudeRef=N -GPSLongitude=2.2945 -GPSLongitudeRef=E "
                  "-GPSAltitude=35 -ExifImageWidth=512 -ExifImageHeight=512 -Comment='on the launch pad' "
                  "'-ICC_Profile<=" + (kIccFolder / "sRGB.icc").string() + "'");
  const fs::path source_path = dir_ / "camera-mpf.jpg";
  write_file(source_path, with_second_picture(read_file(camera), read_file(photos_ / "coffee-q50-420.jpg")));
  const Bytes source = read_file(source_path);
  // Proves that exiftool finds the second picture in the source. Otherwise the later check that
  // NumberOfImages is gone would pass without the transplant having dropped anything.
  ASSERT_EQ(exiftool_json(source_path).value("NumberOfImages", 0), 2) << "the fixture's second picture";
  EXPECT_EQ(exif_orientation(source), 6u);

  const Bytes encoded = reencoded(camera, false);
  const OrErrorText<Bytes> out = transplant_metadata(source, encoded, {false, 0, 0, true, true});
  ASSERT_TRUE(out) << out.error();
  const fs::path out_path = dir_ / "out.jpg";
  write_file(out_path, *out);

  const json tags = exiftool_json(out_path);
  EXPECT_FALSE(tags.contains("Warning")) << tags.dump(1);
  EXPECT_EQ(tags.value("Make", ""), "Fixture Optics");
  EXPECT_EQ(tags.value("Model", ""), "FO-1 Mark II");
  EXPECT_EQ(tags.value("Orientation", 0), 6);
  // Exif stores an angle as degrees, minutes and seconds in fractions, here 48, 51 and 30.24, so
  // the value read back is compared with a tolerance.
  EXPECT_NEAR(tags.value("GPSLatitude", 0.0), 48.8584, 1e-6);
  EXPECT_NEAR(tags.value("GPSLongitude", 0.0), 2.2945, 1e-6);
  EXPECT_EQ(tags.value("GPSLatitudeRef", ""), "N");
  EXPECT_EQ(tags.value("GPSAltitude", 0.0), 35.0);
  EXPECT_EQ(tags.value("ProfileDescription", ""), "sRGB");
  EXPECT_EQ(tags.value("ExifImageWidth", 0), 512) << "no size patch was asked";
  EXPECT_FALSE(tags.contains("NumberOfImages")) << "the multi-picture index would point past the end";
  // The description above could be right in a damaged profile; comparing every byte also catches
  // lost or reordered data.
  EXPECT_EQ(collect_icc_profile(*out), read_file(kIccFolder / "sRGB.icc"));

  // The source's comment and the encoder's product comment, once each.
  const CommandResult comments = run("exiftool -a -s3 -Comment " + quoted(out_path));
  EXPECT_EQ(comments.output, "on the launch pad\nOptimized by Kestrova 3.18.32.253404998-tst 0x00c0ffee\n");

  // The image data is the encoder's, untouched.
  const CommandResult encoded_pixels = run("djpeg " + quoted(dir_ / "camera-encoded.jpg") + " | md5sum");
  const CommandResult out_pixels = run("djpeg " + quoted(out_path) + " | md5sum");
  EXPECT_EQ(out_pixels.status, 0);
  EXPECT_EQ(out_pixels.output, encoded_pixels.output);
  EXPECT_TRUE(is_complete_jpeg(*out));
}

TEST_F(CameraFiles, TransplantIntoAResizedImagePatchesTheExifSize) {
  // Little-endian Exif, as many phones write it, and a profile of several chunks.
  const fs::path camera =
      camera_file("coffee-q95-420.jpg", "camera.jpg",
                  "-ExifByteOrder=II -Make='Fixture Optics' -Model='FO-2' -Orientation#=3 "
                  "-GPSLatitude=35.6586 -GPSLatitudeRef=N -GPSLongitude=139.7454 -GPSLongitudeRef=E "
                  "-ExifImageWidth=600 -ExifImageHeight=400 "
                  "'-ICC_Profile<=" + (kIccFolder / "ITULab.icc").string() + "'");
  const Bytes source = read_file(camera);
  const Bytes encoded = reencoded(camera, true);
  const std::optional<FrameInfo> frame = frame_info(encoded);
  ASSERT_TRUE(frame);
  // The photo's 600x400 at half scale. The old Exif size and the new one must differ, or the patch
  // checked below would prove nothing.
  ASSERT_EQ(frame->width, 300u);
  ASSERT_EQ(frame->height, 200u);

  // The leading true asks for the size patch, with the dimensions taken from the encoded frame.
  // The Exif tags must then agree with ImageWidth and ImageHeight, which exiftool takes from the
  // frame header.
  const OrErrorText<Bytes> out = transplant_metadata(source, encoded, {true, frame->width, frame->height, true, true});
  ASSERT_TRUE(out) << out.error();
  const fs::path out_path = dir_ / "out.jpg";
  write_file(out_path, *out);

  const json tags = exiftool_json(out_path);
  EXPECT_FALSE(tags.contains("Warning")) << tags.dump(1);
  EXPECT_EQ(tags.value("ExifByteOrder", ""), "II");
  EXPECT_EQ(tags.value("ExifImageWidth", 0), 300);
  EXPECT_EQ(tags.value("ExifImageHeight", 0), 200);
  EXPECT_EQ(tags.value("ImageWidth", 0), 300);
  EXPECT_EQ(tags.value("ImageHeight", 0), 200);
  EXPECT_EQ(tags.value("Make", ""), "Fixture Optics");
  EXPECT_EQ(tags.value("Model", ""), "FO-2");
  EXPECT_EQ(tags.value("Orientation", 0), 3);
  EXPECT_NEAR(tags.value("GPSLongitude", 0.0), 139.7454, 1e-6);
  EXPECT_EQ(tags.value("ProfileDescription", ""), "ITULab");
  EXPECT_EQ(collect_icc_profile(*out), read_file(kIccFolder / "ITULab.icc"));
  EXPECT_TRUE(has_product_marker(*out));
}

// An orientation added to camera Exif that has none: exiftool reads the new
// IFD0 with every old tag and its sub-directories, without a warning.
TEST_F(CameraFiles, OrientationAddedToCameraExifReadsBackInExiftool) {
  for (const char* order : {"II", "MM"}) {
    SCOPED_TRACE(order);
    // The values cover both ways of storing text. With its NUL, "x" takes 2 bytes and "ab" 3, so
    // they sit inside their entries, while "Fixture Optics" takes 15 and is reached by an offset
    // that must still be right once the directory is rebuilt.
    const fs::path camera = camera_file("astronaut-q95-420.jpg", std::string(order) + ".jpg",
                                        std::string("-ExifByteOrder=") + order +
                                            " -Make='Fixture Optics' -Model=FO-3 -Software=x -Artist=ab "
                                            "-GPSLatitude=12.5 -GPSLatitudeRef=S -ExifImageWidth=512 -ExifImageHeight=512");
    const json before = exiftool_json(camera);
    // An orientation already present would leave nothing to add, and the outcome below would not
    // be "added".
    ASSERT_FALSE(before.contains("Orientation"));
    const OrientedJpeg out = set_exif_orientation(read_file(camera), 8);
    ASSERT_EQ(out.outcome, OrientationOutcome::added);
    const fs::path out_path = dir_ / (std::string(order) + "-oriented.jpg");
    write_file(out_path, out.bytes);

    const CommandResult validated = run("exiftool -validate -warning -a -s3 " + quoted(out_path));
    EXPECT_EQ(validated.output, "OK\n") << "exiftool finds fault with the rebuilt directory";
    const json tags = exiftool_json(out_path);
    EXPECT_EQ(tags.value("Orientation", 0), 8);
    for (const char* key : {"Make", "Model", "Software", "Artist", "GPSLatitude", "ExifImageWidth", "ExifByteOrder"})
      EXPECT_EQ(tags[key], before[key]) << key;
  }
}

// The frame reader and the completeness check against exiftool's reading of
// every kind of sample: grey, 4:4:4, 4:2:2, 4:2:0 and progressive.
TEST_F(CameraFiles, FrameReaderAgreesWithExiftool) {
  for (const char* name : {"camera-q95-grey.jpg", "chelsea-q95-444.jpg", "coffee-q95-422.jpg",
                           "astronaut-q95-420.jpg", "astronaut-q95-progressive.jpg"}) {
    SCOPED_TRACE(name);
    const fs::path path = photos_ / name;
    const Bytes jpeg = read_file(path);
    const std::optional<FrameInfo> frame = frame_info(jpeg);
    ASSERT_TRUE(frame);
    const json tags = exiftool_json(path);
    EXPECT_EQ(frame->width, tags.value("ImageWidth", 0u));
    EXPECT_EQ(frame->height, tags.value("ImageHeight", 0u));
    EXPECT_EQ(frame->components.size(), tags.value("ColorComponents", 0u));
    // With -n exiftool gives the number of the frame marker, where 2 is progressive. The default
    // -1 stands for a missing tag and can't be mistaken for it.
    EXPECT_EQ(is_progressive(*frame), tags.value("EncodingProcess", -1) == 2);
    // Grey has one component and so no chroma sampling to compare. For the others exiftool writes
    // 4:4:4 as "1 1", 4:2:2 as "2 1" and 4:2:0 as "2 2", which are the first component's factors
    // when both chroma components have 1x1.
    if (frame->components.size() == 3) {
      const std::string sampling =
          std::to_string(frame->components[0].h) + " " + std::to_string(frame->components[0].v);
      EXPECT_EQ(sampling, tags.value("YCbCrSubSampling", ""));
    }
    EXPECT_TRUE(is_complete_jpeg(jpeg));
    // Two bytes are the length of the end marker, so this cut takes just that from a file ending
    // in it, and the next one loses half the file.
    EXPECT_FALSE(is_complete_jpeg(std::span(jpeg).first(jpeg.size() - 2)));
    EXPECT_FALSE(is_complete_jpeg(std::span(jpeg).first(jpeg.size() / 2)));
  }
}

// A watermarked output's transplant: the camera's thumbnail of the clean
// picture is replaced with one of the output (or taken out), and exiftool
// extracts exactly that, finds no new fault and reads every other tag as
// before, in both byte orders.
TEST_F(CameraFiles, TransplantForAMarkedOutputReplacesTheCamerasThumbnail) {
  const fs::path clean = dir_ / "clean-thumbnail.jpg";
  ASSERT_EQ(run("djpeg -scale 1/4 " + quoted(photos_ / "motorcycle-q95-420.jpg") + " | cjpeg -quality 90 > " +
                quoted(clean)).status, 0);
  for (const char* order : {"II", "MM"}) {
    SCOPED_TRACE(order);
    const fs::path camera = camera_file(
        "motorcycle-q95-420.jpg", std::string(order) + ".jpg",
        std::string("-ExifByteOrder=") + order +
            " -Make='Fixture Optics' -Model=FO-4 -Orientation#=6 -GPSLatitude=12.5 -GPSLatitudeRef=S "
            "-DateTimeOriginal='2026:01:02 03:04:05' -ExifImageWidth=741 -ExifImageHeight=500 "
            "'-ThumbnailImage<=" + clean.string() + "'");
    const Bytes source = read_file(camera);
    // Without a thumbnail in the source, the "taken out" pass would succeed with nothing done.
    ASSERT_TRUE(find_exif_thumbnail_in_jpeg(source));
    const Bytes encoded = reencoded(camera, true);
    const std::optional<FrameInfo> frame = frame_info(encoded);
    ASSERT_TRUE(frame);
    // Made from the encoded image and not from the source, so its bytes can be told from the clean
    // thumbnail put in above.
    const std::optional<Bytes> thumbnail = make_exif_thumbnail(encoded, *frame, 160);
    ASSERT_TRUE(thumbnail);

    const json before = exiftool_json(camera);
    // The tagged camera file may draw warnings of its own, so its report is the yardstick: the
    // output must give the same text, not a bare "OK".
    const std::string source_faults = run("exiftool -validate -warning -a -s3 " + quoted(camera)).output;
    for (const bool remove : {false, true}) {
      SCOPED_TRACE(remove ? "taken out" : "replaced");
      TransplantOptions options{true, frame->width, frame->height, true, true};
      // replace_thumbnail with no thumbnail set means removal; with one set it means replacement.
      // The two passes differ in nothing else.
      options.replace_thumbnail = true;
      if (!remove) options.thumbnail = *thumbnail;
      const OrErrorText<Bytes> out = transplant_metadata(source, encoded, options);
      ASSERT_TRUE(out) << out.error();
      const fs::path out_path = dir_ / (std::string(order) + (remove ? "-removed.jpg" : "-replaced.jpg"));
      write_file(out_path, *out);

      const CommandResult extracted = run("exiftool -b -ThumbnailImage " + quoted(out_path));
      // -b prints the raw image bytes. Building the expected string from iterators keeps any NUL
      // bytes, where a C string would stop at the first.
      EXPECT_EQ(extracted.output, remove ? std::string() : std::string(thumbnail->begin(), thumbnail->end()));
      EXPECT_EQ(run("exiftool -validate -warning -a -s3 " + quoted(out_path)).output, source_faults);
      const json tags = exiftool_json(out_path);
      for (const char* key : {"Make", "Model", "Orientation", "GPSLatitude", "DateTimeOriginal", "ExifByteOrder",
                              "XResolution", "ResolutionUnit"})
        EXPECT_EQ(tags[key], before[key]) << key;
      EXPECT_EQ(tags.value("ExifImageWidth", 0u), frame->width);
      // Checks the directory entry as well as the image: after a removal no length may be left
      // pointing at bytes that are gone.
      EXPECT_EQ(tags.contains("ThumbnailLength"), !remove);
    }
  }
}

}  // namespace
}  // namespace kestrova
