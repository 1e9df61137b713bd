// x265 at test time: a synthetic clip encoded with the options a test
// names, and its reconstruction (x265's own for 8-bit pictures, dec265's
// with the hash check on above), compared with reconstructed pictures.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "hevc/tests/recon_walk.h"

namespace hevc_test {

std::vector<uint8_t> readFile(const std::filesystem::path& path);

struct Encoding {
  const char* name;
  int width;
  int height;
  const char* csp;  // i400, i420, i422
  int depth;
  std::string options;
  int frames = 2;
  bool intraOnly = true;  // every picture an IDR picture
  double fade = 0;        // brightness lost a frame, for weighted prediction
};

struct Encoded {
  std::vector<uint8_t> stream;
  std::vector<uint8_t> recon;
};

int chromaFormatOf(const std::string& csp);
Encoded encode(const Encoding& e);
// Compares pictures in output order with a reference decoding that holds
// each frame cropped by the conformance window, at the picture's sample
// size.
void expectMatchesRecon(const std::vector<DecodedPicture>& pictures, const std::vector<uint8_t>& recon);
// A clean walk of `frames` pictures, each reconstructed whole and matching
// the picture hash its stream sent.
void expectWholePicturesWithMatchingHashes(ReconWalker& recon, size_t frames);

}  // namespace hevc_test
