// Speed of intra reconstruction on one thread: each HEVC stream given
// (Annex B, intra pictures) walked and reconstructed CTU by CTU, beside the
// walk alone and beside libde265's dec265 decoding the same stream on one
// thread. Until the picture decoder stands this measures syntax decoding plus
// reconstruction only: no picture allocation, output or loop filters, which
// streams made for it leave off (make-intra-stream).
//
//   bench/make-intra-stream build/sample-photos/camera-4000x3000-q92.jpg /tmp/intra.hevc
//   build/release/bench/recon-bench /tmp/intra.hevc
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/best_seconds.h"
#include "hevc/tests/entropy_walk.h"
#include "hevc/tests/recon_walk.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s STREAM.hevc...\n", argv[0]);
    return 2;
  }
  for (int i = 1; i < argc; ++i) {
    std::ifstream f(argv[i], std::ios::binary);
    const std::vector<uint8_t> stream{std::istreambuf_iterator<char>(f), {}};
    double samples = 0;
    bool clean = true;
    std::vector<uint8_t> ours;  // the pictures' planes one after another
    const double reconstruct = bestSeconds([&] {
      hevc_test::ReconWalker recon;
      recon.putStream(stream);
      ours.clear();
      for (const auto& picture : recon.pictures) {
        for (int c = 0; c < picture.planes_count(); ++c) {
          ours.insert(ours.end(), picture.planes[c].begin(), picture.planes[c].end());
        }
      }
      samples = 0;
      for (const auto& picture : recon.pictures) {
        samples += static_cast<double>(picture.width) * picture.height;
        clean = clean && picture.failedCtus == 0;
      }
      clean = clean && recon.walker.failures.empty();
    });
    const double walk = bestSeconds([&] {
      hevc_test::EntropyWalker walker;
      walker.putStream(stream);
    });
    const std::string command = std::string("libde265-dec265 -q -t 0 ") + argv[i] + " > /dev/null 2>&1";
    bool dec265Ran = true;
    const double dec265 = bestSeconds([&] { dec265Ran = dec265Ran && std::system(command.c_str()) == 0; });
    // The same pictures from dec265, for streams without a conformance
    // window (whose decoded and coded sizes agree).
    const std::string output = std::string(argv[i]) + ".dec265.yuv";
    const std::string decode = std::string("libde265-dec265 -q -t 0 -o ") + output + " " + argv[i] + " > /dev/null 2>&1";
    bool same = std::system(decode.c_str()) == 0;
    if (same) {
      std::ifstream decoded(output, std::ios::binary);
      same = std::vector<uint8_t>{std::istreambuf_iterator<char>(decoded), {}} == ours;
    }
    std::remove(output.c_str());
    const double mp = samples / 1e6;
    std::printf("%s: %.1f MP, %s dec265's pictures\n", argv[i], mp, same ? "same as" : "NOT the same as");
    std::printf("  walk + reconstruct: %7.1f MP/s (%.3f s)%s\n", mp / reconstruct, reconstruct,
                clean ? "" : " (some CTUs failed)");
    std::printf("  walk alone:         %7.1f MP/s (%.3f s)\n", mp / walk, walk);
    if (dec265Ran) {
      std::printf("  dec265 -t 0:        %7.1f MP/s (%.3f s, whole decode with process start)\n", mp / dec265, dec265);
      std::printf("  time ratio to dec265: %.2f\n", reconstruct / dec265);
    } else {
      std::printf("  dec265 did not run\n");
    }
  }
  return 0;
}
