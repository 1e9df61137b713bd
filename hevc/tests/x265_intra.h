// Intra-only streams that x265 makes at test time from a synthetic picture,
// with their reference decoding: x265's own reconstruction (--recon) for
// 8-bit pictures, dec265's decoding with its hash check for deeper ones
// (this x265 writes the reconstruction of deeper pictures as if their
// samples were bytes). Loop filters off; MD5 picture hash SEI in every
// picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hevc_test {

struct Encoding {
  const char* name;
  int width;
  int height;
  const char* csp;  // i400, i420, i422
  int depth;
  std::string options;
};

struct Encoded {
  std::vector<uint8_t> stream;  // Annex B
  // Every frame in output order, cropped by the conformance window, one
  // byte per sample at 8 bits, two (low byte first) above.
  std::vector<uint8_t> recon;
};

// The frames every stream holds.
inline constexpr int kFrames = 2;

int chromaFormatOf(const std::string& csp);
// The synthetic picture's sample of `plane` at (x, y) in `frame`.
int syntheticSample(int plane, int x, int y, int frame, int maxValue);
Encoded encode(const Encoding& e);
// A whole file's bytes; empty when it cannot be read.
std::vector<uint8_t> readFile(const std::string& path);

}  // namespace hevc_test
