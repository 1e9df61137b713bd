// Where the image tool's tests find the tool and the HEIF fixtures, and how
// they read a file whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace kestrova::test {

inline const std::filesystem::path kTool = KESTROVA_IMAGE_TOOL_UNDER_TEST;
inline const std::filesystem::path kFixtures = KESTROVA_HEIF_FIXTURES;

inline std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace kestrova::test
