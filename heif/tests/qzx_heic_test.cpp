// The HEIC C interface and the library layer under it.
#include "qzx_heic.h"

#include <gtest/gtest.h>

#include <cstring>

#include "heif/tests/test_files.h"
#include "heif/xh_lib.h"

namespace heif_test {
namespace {

const std::uint8_t kNotHeif[] = {0, 0, 0, 8, 'f', 't', 'y', 'p'};

TEST(QzxHeicOpen, RefusesMissingArgumentsAndLeavesNoHandle) {
  qzx_heic_image* handle = reinterpret_cast<qzx_heic_image*>(&handle);
  int width = -1;
  int height = -1;
  EXPECT_EQ(qzx_heic_open(nullptr, sizeof kNotHeif, &handle, &width, &height), 8);
  EXPECT_EQ(qzx_heic_open(kNotHeif, 0, &handle, &width, &height), 8);
  EXPECT_EQ(qzx_heic_open(kNotHeif, sizeof kNotHeif, nullptr, &width, &height), 8);
  EXPECT_EQ(handle, reinterpret_cast<qzx_heic_image*>(&handle)) << "a refused call touches nothing";

  // A file that is no HEIF file: the handle is cleared and stays null.
  EXPECT_EQ(qzx_heic_open(kNotHeif, sizeof kNotHeif, &handle, &width, &height), 9);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(width, -1);
  EXPECT_EQ(height, -1);
}

TEST(QzxHeicOpen, ReportsTheImageSizeAndKeepsTheHandle) {
  const Bytes file = fixture("single-320x240.heic");
  qzx_heic_image* handle = nullptr;
  int width = 0;
  int height = 0;
  ASSERT_EQ(qzx_heic_open(file.data(), file.size(), &handle, &width, &height), 0);
  EXPECT_NE(handle, nullptr);
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 240);
  qzx_heic_close(handle);

  // Without places for the size, only the handle is stored.
  ASSERT_EQ(qzx_heic_open(file.data(), file.size(), &handle, nullptr, nullptr), 0);
  EXPECT_NE(handle, nullptr);
  qzx_heic_close(handle);
  qzx_heic_close(nullptr);
}

TEST(QzxHeicOpen, AnOddGridSizeIsTheImagesAndItsCanvasIsEven) {
  HeifFile file = phone_photo();
  item(file, 49).properties[0] = ispe(4031, 3023);
  item(file, 49).properties.push_back(irot(3));
  const Bytes bytes = write_heif(file);
  qzx_heic_image* handle = nullptr;
  int width = 0;
  int height = 0;
  ASSERT_EQ(qzx_heic_open(bytes.data(), bytes.size(), &handle, &width, &height), 0);
  EXPECT_EQ(width, 4031);
  EXPECT_EQ(height, 3023);
  // Asked again, the handle answers from its parse with the canvas size,
  // which the pixel cap is tested on before anything is decoded.
  ST_XH_INFO info{};
  ASSERT_EQ(xh_get_info(handle, &info), 0);
  EXPECT_EQ(info.width, 4032);
  EXPECT_EQ(info.height, 3024);
  EXPECT_EQ(info.rotation, 3);
  qzx_heic_close(handle);
}

TEST(QzxHeicOpen, AParseWithoutAPositiveSizeIsCorrupt) {
  // The grid item has no location, so its size is never read.
  HeifFile file = small_grid();
  item(file, 5).located = false;
  const Bytes bytes = write_heif(file);
  qzx_heic_image* handle = nullptr;
  EXPECT_EQ(qzx_heic_open(bytes.data(), bytes.size(), &handle, nullptr, nullptr), 3);
  EXPECT_EQ(handle, nullptr);
}

TEST(QzxHeicPlanes, RefusesMissingArgumentsAndLeavesTheRecordAlone) {
  qzx_heic_planes_t planes;
  std::memset(&planes, 0x5A, sizeof planes);
  auto* not_a_handle = reinterpret_cast<qzx_heic_image*>(&planes);
  EXPECT_EQ(qzx_heic_planes(nullptr, 512000000, &planes), 8);
  EXPECT_EQ(qzx_heic_planes(not_a_handle, 0, &planes), 8);
  EXPECT_EQ(qzx_heic_planes(not_a_handle, 512000000, nullptr), 8);
  EXPECT_EQ(planes.width, 0x5A5A5A5A) << "a refused call leaves the record alone";
}

TEST(XhLibrary, HandsOutTheImagesMetadataFromItsParse) {
  // A library lives as long as the process.
  static ST_XH_LIB* lib = nullptr;
  ASSERT_EQ(xh_init_lib(&lib, 0, nullptr), 0);
  ST_XH_IMAGE* image = nullptr;
  EXPECT_EQ(xh_init_image(&image, nullptr, nullptr, 0), 1);

  HeifFile file = phone_photo();
  const Bytes profile = text("profile acsp");
  item(file, 49).properties.push_back(colr_icc(profile));
  const Bytes bytes = write_heif(file);
  ASSERT_EQ(xh_init_image(&image, lib, bytes.data(), bytes.size()), 0);
  ST_XH_YUV yuv{};
  ST_XH_META meta{};
  ASSERT_EQ(do_xh_extract_image(image, &yuv, &meta, false, 0), 0);
  EXPECT_EQ(yuv.format, ENM_XH_YUV_420);
  EXPECT_EQ(yuv.width, 4032);
  EXPECT_EQ(yuv.luma_bytes, 1);
  EXPECT_EQ(yuv.canvas, nullptr) << "nothing is decoded";
  EXPECT_EQ(yuv.canvas_size, 4032 * 3024 * 3 / 2);
  EXPECT_EQ(meta.rotation, -1);
  EXPECT_EQ(Bytes(meta.icc, meta.icc + meta.icc_length), profile);
  EXPECT_EQ(Bytes(meta.exif, meta.exif + 4), text("Exif"));
  EXPECT_EQ(Bytes(meta.xmp, meta.xmp + 28), text("http://ns.adobe.com/xap/1.0/"));
  xh_release_image(image);

  // A damaged file leaves no parse behind to answer from.
  const Bytes cut(bytes.begin(), bytes.begin() + 1000);
  ASSERT_EQ(xh_init_image(&image, lib, cut.data(), cut.size()), 0);
  ST_XH_INFO info{};
  EXPECT_EQ(xh_get_info(image, &info), 118);
  EXPECT_EQ(xh_get_info(image, &info), 118);
  EXPECT_EQ(xh_get_info(image, nullptr), 1);
  xh_release_image(image);
}

}  // namespace
}  // namespace heif_test
