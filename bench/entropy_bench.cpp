// Speed of the CTU syntax decoding: walks each HEVC stream given (Annex B)
// again and again for about a second, without reconstruction, and reports
// slice-data megabytes and CTUs per second.
//
//   build/release/bench/entropy-bench hevc/tests/streams/heic-tile-*.hevc
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "hevc/tests/bit_writer.h"
#include "hevc/tests/entropy_walk.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s STREAM.hevc...\n", argv[0]);
    return 2;
  }
  for (int i = 1; i < argc; ++i) {
    std::ifstream f(argv[i], std::ios::binary);
    const std::vector<uint8_t> stream{std::istreambuf_iterator<char>(f), {}};
    size_t sliceBytes = 0;
    for (const auto& nal : hevc_test::splitAnnexB(stream)) {
      if (!nal.empty() && ((nal[0] >> 1) & 63) <= 21) sliceBytes += nal.size();
    }
    int runs = 0;
    int ctus = 0;
    bool clean = true;
    const auto start = std::chrono::steady_clock::now();
    std::chrono::duration<double> elapsed{};
    do {
      hevc_test::EntropyWalker walker;
      walker.putStream(stream);
      clean = clean && walker.failures.empty();
      ctus += walker.stats.ctus;
      ++runs;
      elapsed = std::chrono::steady_clock::now() - start;
    } while (elapsed.count() < 1.0);
    const double seconds = elapsed.count();
    std::printf("%s: %.1f MB/s of slice data, %.0f CTUs/s over %d walks%s\n", argv[i],
                static_cast<double>(sliceBytes) * runs / seconds / 1e6, ctus / seconds, runs,
                clean ? "" : " (the walk failed)");
  }
  return 0;
}
