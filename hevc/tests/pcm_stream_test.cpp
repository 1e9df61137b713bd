// Tiles, wavefront rows and dependent slice segments of PCM pictures made
// by the test-side coder: the walk ends every segment and substream where
// the stream says and finds every sample where it belongs.
#include <gtest/gtest.h>

#include <string>

#include "hevc/tests/entropy_walk.h"
#include "hevc/tests/pcm_stream.h"

namespace hevc_test {
namespace {

using namespace wqkhevc;

struct Case {
  std::string name;
  PcmStreamConfig config;
  int substreams;  // entry points taken
};

// Each CTB's PCM samples are where the coefficient buffers keep them: row
// by row for luma, then each chroma plane.
void expectSamples(const EntropyWalker& walker, const PcmStreamConfig& c) {
  // Picture width in CTBs. The record index is used as a raster address, also for tiles: in a
  // picture 64 wide, CTB 6 lies at x0 = 32, y0 = 16.
  const int width = c.width / 16;
  const int subWidth = c.chromaFormat == 3 ? 1 : 2;
  // Only 4:2:0 halves the chroma height. The factors computed for 4:0:0 go unused, because that
  // case leaves the loop body before the chroma planes.
  const int subHeight = c.chromaFormat == 1 ? 2 : 1;
  for (size_t ctb = 0; ctb < walker.records.size(); ++ctb) {
    const CtuSyntax& record = walker.records[ctb];
    ASSERT_EQ(record.cuCount, 1);
    EXPECT_EQ(record.pu[0].flags & kPuPcm, kPuPcm);
    EXPECT_EQ(record.pu[0].intraModeY, 1);
    // Each CTB owns three slots of 4096 levels, one per plane, however few samples it fills. CTB 5
    // starts at 61440 and its second chroma plane at 61440 + 8192 = 69632.
    const int16_t* levels = walker.coefficients.data() + ctb * 3 * 4096;
    const int x0 = static_cast<int>(ctb) % width * 16;
    const int y0 = static_cast<int>(ctb) / width * 16;
    for (int i = 0; i < 256; ++i) {
      ASSERT_EQ(levels[i], pcmSample(0, x0 + i % 16, y0 + i / 16)) << "CTB " << ctb << " luma " << i;
    }
    if (c.chromaFormat == 0) {
      EXPECT_EQ(levels[4096], 0) << "no chroma in 4:0:0";
      continue;
    }
    // For 4:2:2 this gives blocks of 8x16, so 128 levels per plane, and level 13 is column 5 of
    // row 1.
    const int cw = 16 / subWidth;
    const int ch = 16 / subHeight;
    for (int plane = 1; plane <= 2; ++plane) {
      for (int i = 0; i < cw * ch; ++i) {
        ASSERT_EQ(levels[plane * 4096 + i], pcmSample(plane, x0 / subWidth + i % cw, y0 / subHeight + i / cw))
            << "CTB " << ctb << " plane " << plane << " " << i;
      }
    }
  }
}

TEST(PcmStreams, WalkThroughTilesRowsAndSegments) {
  const auto config = pcmConfig;
  // An entry point is counted for each substream after the first within a segment. Three tiles of
  // three CTB rows make 9 substreams and so 8 entry points. Segments that all end within their CTB
  // row or tile have none, while the one covering CTBs 4 to 9 crosses into a second row and has
  // one.
  const Case cases[] = {
      {"two by two tiles", config(64, 64, 1, 2, 2, false, {{0, false}}), 3},
      {"three tile columns of unequal width", config(112, 32, 1, 3, 1, false, {{0, false}}), 2},
      {"wavefront rows", config(64, 64, 1, 1, 1, true, {{0, false}}), 3},
      {"a picture one CTB wide with wavefronts", config(16, 64, 1, 1, 1, true, {{0, false}}), 3},
      {"tiles one CTB wide with wavefronts", config(48, 48, 1, 3, 1, true, {{0, false}}), 8},
      {"tiles and wavefronts", config(64, 48, 1, 2, 1, true, {{0, false}}), 5},
      {"dependent segments continue a wavefront slice",
       config(64, 64, 1, 1, 1, true, {{0, false}, {4, true}, {6, true}, {8, true}, {9, false}, {12, true}}), 0},
      {"a slice starting past the second CTB feeds no row store",
       config(64, 64, 1, 1, 1, true, {{0, false}, {4, true}, {10, false}, {12, true}}), 1},
      {"dependent segments across tiles", config(64, 32, 1, 2, 1, false, {{0, false}, {1, true}, {2, true}}), 0},
      {"4:0:0", config(32, 32, 0, 1, 1, true, {{0, false}}), 1},
      {"4:2:2", config(32, 32, 2, 2, 1, false, {{0, false}}), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EntropyWalker walker(true);
    // The walker is new for each case, so its records and counts belong to this stream alone.
    for (const auto& nal : pcmStream(c.config)) walker.put(nal);
    walker.finish();
    for (const auto& failure : walker.failures) ADD_FAILURE() << failure;
    EXPECT_EQ(walker.stats.ctus, c.config.width / 16 * (c.config.height / 16));
    EXPECT_EQ(walker.stats.pcmCus, walker.stats.ctus);
    EXPECT_EQ(walker.stats.substreams, c.substreams);
    expectSamples(walker, c.config);
  }
}

}  // namespace
}  // namespace hevc_test
