// x265 at test time: a synthetic clip encoded with the options a test
// names, and its reconstruction (x265's own for 8-bit pictures, dec265's
// with the hash check on above: this x265 writes the reconstruction of
// deeper pictures as if their samples were bytes), compared with
// reconstructed pictures. Loop filters off unless an encoding asks for
// them; MD5 picture hash SEI in every picture.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "hevc/tests/recon_compare.h"
#include "hevc/tests/recon_walk.h"

namespace hevc_test {

std::vector<uint8_t> readFile(const std::filesystem::path& path);

// The frames a stream holds unless its encoding says otherwise.
inline constexpr int kFrames = 2;

struct Encoding {
  const char* name;
  int width;
  int height;
  const char* csp;  // i400, i420, i422
  int depth;
  std::string options;
  std::string loopFilters = "--no-deblock --no-sao";
  int frames = kFrames;
  bool intraOnly = true;  // every picture an IDR picture
  double fade = 0;        // brightness lost a frame, for weighted prediction
};

struct Encoded {
  std::vector<uint8_t> stream;  // Annex B
  // Every frame in output order, cropped by the conformance window, one
  // byte per sample at 8 bits, two (low byte first) above.
  std::vector<uint8_t> recon;
};

int chromaFormatOf(const std::string& csp);
Encoded encode(const Encoding& e);
// The encoding's name as a parameterised test's name.
std::string testName(const testing::TestParamInfo<Encoding>& info);
// A clean walk of `frames` pictures, each reconstructed whole and matching
// the picture hash its stream sent.
void expectWholePicturesWithMatchingHashes(ReconWalker& recon, size_t frames);

}  // namespace hevc_test
