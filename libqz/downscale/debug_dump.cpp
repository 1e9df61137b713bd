/*
 * Writes one plane as a binary greyscale file named from base and index; a failed open is only
 * printed, so the caller never learns of it.
 */
#include "libqz/downscale/debug_dump.h"

#include <cstdio>
#include <string>

namespace qz {

void downscale_save_pgm(const std::uint8_t* plane, const char* base, long index, long stride, long width, long height) {
  const std::string name = std::string(base) + "_" + std::to_string(index) + ".pgm";
  std::FILE* file = std::fopen(name.c_str(), "wb");
  if (!file) {
    std::printf("adSaveRawData() Failed to open %s\n", name.c_str());
    return;
  }
  std::fprintf(file, "P5\n%d %d\n255\n", static_cast<int>(width % 65536), static_cast<int>(height % 65536));
  // Row by row, so bytes between width and stride stay out of the file.
  for (long y = 0; y < height; ++y) std::fwrite(plane + y * stride, 1, static_cast<std::size_t>(width), file);
  std::fclose(file);
}

}  // namespace qz
