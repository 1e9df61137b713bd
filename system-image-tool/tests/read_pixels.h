// Pictures read back through ImageMagick, so the tests compare what any
// reader shows rather than what our own decoder makes of it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine-core/tests/shell_command.h"

namespace kestrova::test {

struct Pixels {
  unsigned width = 0;
  unsigned height = 0;
  std::vector<std::uint8_t> rgb;
};

// Any image ImageMagick reads, as 8-bit RGB.
inline Pixels pixels_of(const std::filesystem::path& image) {
  using shell_command::quoted;
  const std::filesystem::path ppm = image.string() + ".ppm";
  EXPECT_EQ(shell_command::run("convert " + quoted(image) + " -depth 8 ppm:" + quoted(ppm)).status, 0);
  std::ifstream in(ppm, std::ios::binary);
  std::string magic;
  unsigned max = 0;
  Pixels p;
  in >> magic >> p.width >> p.height >> max;
  in.get();
  p.rgb.resize(std::size_t{p.width} * p.height * 3);
  in.read(reinterpret_cast<char*>(p.rgb.data()), std::streamsize(p.rgb.size()));
  return p;
}

}  // namespace kestrova::test
