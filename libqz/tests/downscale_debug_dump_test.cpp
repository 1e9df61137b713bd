// The PGM dumps of intermediate planes.
#include "libqz/downscale/debug_dump.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace qz {
namespace {

// A file that cannot be opened gives an empty string, so a missing dump fails the comparison.
std::string read_all(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return {};
  std::string bytes;
  char chunk[256];
  std::size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, n);
  std::fclose(file);
  return bytes;
}

TEST(DownscaleDebugDump, WritesTheVisiblePartOfAPlaneAsBinaryPgm) {
  // A writable array, since mkdtemp fills in the X characters in place.
  char folder[] = "/tmp/downscale-dump-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string base = std::string(folder) + "/IDCT_ds_M8_MH4_MV4";
  // Three rows of four samples in a plane five samples wide.
  const std::vector<std::uint8_t> plane = {1, 2, 3, 4, 99, 5, 6, 7, 8, 99, 9, 10, 11, 12, 99};
  // Index 2 becomes the file name's suffix; stride 5 against width 4 must drop the 99s.
  downscale_save_pgm(plane.data(), base.c_str(), 2, 5, 4, 3);
  const std::string path = base + "_2.pgm";
  // The escapes are octal, so \14 is 12.
  EXPECT_EQ(read_all(path), std::string("P5\n4 3\n255\n") + std::string("\1\2\3\4\5\6\7\10\11\12\13\14", 12));
  // rmdir removes only empty folders, so the file goes first.
  std::remove(path.c_str());
  rmdir(folder);
}

}  // namespace
}  // namespace qz
