// x265 streams made at test time from a synthetic picture, with x265's own
// reconstruction of them (dec265's for deeper samples, which x265's command
// line writes wrongly), and the comparison of decoded pictures against such
// a reconstruction.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "hevc/tests/recon_walk.h"

namespace hevc_test {

struct Encoding {
  const char* name;
  int width;
  int height;
  const char* csp;  // i400, i420, i422
  int depth;
  std::string options;
  // Every picture intra; the loop filters off unless asked for.
  std::string loopFilters = "--no-deblock --no-sao";
};

struct Encoded {
  std::vector<uint8_t> stream;
  std::vector<uint8_t> recon;
};

// Frames per stream.
inline constexpr int kFrames = 2;

std::vector<uint8_t> readFile(const std::filesystem::path& path);
int chromaFormatOf(const std::string& csp);
Encoded encode(const Encoding& e);
// The encoding's name as a parameterised test's name.
std::string testName(const testing::TestParamInfo<Encoding>& info);

// Compares the pictures with a reference decoding that holds each frame
// cropped by the conformance window, at the picture's sample size.
void expectMatchesRecon(const std::vector<DecodedPicture>& pictures, const std::vector<uint8_t>& recon);

}  // namespace hevc_test
