// Any bytes as an HEVC byte stream whose slice data is walked CTU by CTU:
// parameter sets are stored, each slice segment header read, and the CTU
// syntax decoded into its records up to the segment's end, across tiles,
// wavefront rows and dependent segments.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "hevc/tests/entropy_walk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  hevc_test::EntropyWalker walker;
  walker.putStream(std::vector<uint8_t>(data, data + size));
  return 0;
}
