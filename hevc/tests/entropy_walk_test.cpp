// The CTU syntax of real x265 streams walked end to end.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "hevc/tests/entropy_walk.h"

namespace hevc_test {
namespace {

const std::string kStreams = HEVC_STREAMS_DIR;

std::vector<uint8_t> readStream(const std::string& name) {
  std::ifstream f(kStreams + "/" + name + ".hevc", std::ios::binary);
  EXPECT_TRUE(f.good()) << name;
  return {std::istreambuf_iterator<char>(f), {}};
}

std::vector<std::string> streamNames() {
  std::ifstream f(kStreams + "/streams.txt");
  std::vector<std::string> names;
  for (std::string line; std::getline(f, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string name;
    words >> name;
    // 4:4:4 is refused when its slices activate the SPS.
    if (line.find("-957") == std::string::npos) names.push_back(name);
  }
  return names;
}

TEST(EntropyWalk, EveryX265StreamWalksToEachSliceEnd) {
  const auto names = streamNames();
  ASSERT_GE(names.size(), 10u);
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    EntropyWalker walker;
    walker.putStream(readStream(name));
    for (const auto& failure : walker.failures) ADD_FAILURE() << failure;
    EXPECT_GT(walker.stats.ctus, 0);
    std::printf("%s: %d pictures, %d segments, %d substreams, %d CTUs, %d CUs, %d TUs\n", name.c_str(),
                walker.stats.pictures, walker.stats.segments, walker.stats.substreams, walker.stats.ctus,
                walker.stats.cus, walker.stats.tus);
  }
}

}  // namespace
}  // namespace hevc_test
