// Decoded pictures against a reference decoding of the same stream, such as
// x265's --recon or dec265's output: every frame cropped by its conformance
// window, at the picture's sample size (two bytes, low first, above 8 bits).
#pragma once

#include <cstdint>
#include <vector>

#include "hevc/tests/recon_walk.h"

namespace hevc_test {

// Reports each plane that differs, with its first differing samples, as a
// test failure.
void expectMatchesRecon(const std::vector<DecodedPicture>& pictures, const std::vector<uint8_t>& recon);

}  // namespace hevc_test
