#include "qzx_heic.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

const std::uint8_t kFile[] = {0, 0, 0, 8, 'f', 't', 'y', 'p'};

TEST(QzxHeicOpen, RefusesMissingArgumentsAndLeavesNoHandle) {
  qzx_heic_image* handle = reinterpret_cast<qzx_heic_image*>(&handle);
  int width = -1;
  int height = -1;
  EXPECT_EQ(qzx_heic_open(nullptr, sizeof kFile, &handle, &width, &height), 8);
  EXPECT_EQ(qzx_heic_open(kFile, 0, &handle, &width, &height), 8);
  EXPECT_EQ(qzx_heic_open(kFile, sizeof kFile, nullptr, &width, &height), 8);
  EXPECT_EQ(handle, reinterpret_cast<qzx_heic_image*>(&handle)) << "a refused call touches nothing";

  // A well-formed call clears the handle before it answers.
  EXPECT_EQ(qzx_heic_open(kFile, sizeof kFile, &handle, nullptr, nullptr), 9);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(width, -1);
  EXPECT_EQ(height, -1);
}

TEST(QzxHeicPlanes, RefusesMissingArgumentsAndLeavesTheRecordAlone) {
  qzx_heic_planes_t planes;
  std::memset(&planes, 0x5A, sizeof planes);
  auto* handle = reinterpret_cast<qzx_heic_image*>(&planes);
  EXPECT_EQ(qzx_heic_planes(nullptr, 512000000, &planes), 8);
  EXPECT_EQ(qzx_heic_planes(handle, 0, &planes), 8);
  EXPECT_EQ(qzx_heic_planes(handle, 512000000, nullptr), 8);
  EXPECT_EQ(planes.width, 0x5A5A5A5A);
  qzx_heic_close(nullptr);
}

}  // namespace
