// Any bytes as an HEVC byte stream whose slice data is walked CTU by CTU and
// reconstructed: parameter sets are stored, each slice segment header read,
// the CTU syntax decoded into its records up to the segment's end, across
// tiles, wavefront rows and dependent segments, and each intra CTU
// reconstructed into the picture's planes as soon as its records stand.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "hevc/tests/recon_walk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  hevc_test::ReconWalker recon;
  recon.putStream(std::vector<uint8_t>(data, data + size));
  return 0;
}
