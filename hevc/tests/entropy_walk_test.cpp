// The CTU syntax of real x265 streams and HEIC tiles walked end to end.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>

#include "hevc/tests/bit_writer.h"
#include "hevc/tests/entropy_walk.h"

namespace hevc_test {
namespace {

const std::string kWalkStreams = HEVC_STREAMS_DIR;

std::vector<uint8_t> readStream(const std::string& name) {
  std::ifstream f(kWalkStreams + "/" + name + ".hevc", std::ios::binary);
  EXPECT_TRUE(f.good()) << name;
  return {std::istreambuf_iterator<char>(f), {}};
}

// The x265 streams and the whole HEIC tiles of heif-enc.
std::vector<std::string> streamNames() {
  std::vector<std::string> names;
  for (const char* manifest : {"/streams.txt", "/heic-tiles.txt"}) {
    std::ifstream f(kWalkStreams + manifest);
    for (std::string line; std::getline(f, line);) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream words(line);
      std::string name;
      words >> name;
      // 4:4:4 is refused when its slices activate the SPS.
      if (line.find("-957") == std::string::npos) names.push_back(name);
    }
  }
  return names;
}

TEST(EntropyWalk, EveryX265StreamAndHeicTileWalksToEachSliceEnd) {
  const auto names = streamNames();
  ASSERT_GE(names.size(), 10u);
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    EntropyWalker walker;
    walker.putStream(readStream(name));
    for (const auto& failure : walker.failures) ADD_FAILURE() << failure;
    EXPECT_GT(walker.stats.ctus, 0);
  }
}

// Flipped bits in slice data end in a refused header, a failed CTU or a
// wrong walk, never in a read outside the unit (the sanitizer build runs
// this too).
TEST(EntropyWalk, FlippedBitsInSliceDataNeverEscapeTheUnit) {
  std::mt19937 random(2026);
  int walksThatFailed = 0;
  int walks = 0;
  for (const auto& name : streamNames()) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> stream = readStream(name);
    const auto units = splitAnnexB(stream);
    for (int flip = 0; flip < 12; ++flip) {
      auto damaged = units;
      std::vector<std::vector<uint8_t>*> slices;
      for (auto& nal : damaged) {
        if (nal.size() > 8 && ((nal[0] >> 1) & 63) <= 21) slices.push_back(&nal);
      }
      ASSERT_FALSE(slices.empty());
      for (int bits = 0; bits < 1 + flip % 3; ++bits) {
        std::vector<uint8_t>& nal = *slices[random() % slices.size()];
        const size_t at = 2 + random() % (nal.size() - 2);
        nal[at] ^= static_cast<uint8_t>(1 << (random() % 8));
      }
      EntropyWalker walker;
      for (const auto& nal : damaged) walker.put(nal);
      walker.finish();
      ++walks;
      walksThatFailed += walker.failures.empty() ? 0 : 1;
    }
  }
  // Nearly every damaged stream is caught by the walk's own checks.
  EXPECT_GT(walksThatFailed, walks * 3 / 4);
}

}  // namespace
}  // namespace hevc_test
