// The loop filters over whole pictures against real decoders: x265 streams
// made here with deblocking and SAO, reconstructed from their CTU syntax
// and filtered from their CTU records, must equal x265's own reconstruction
// (dec265's for deeper samples) and the MD5 picture hash sent with each
// picture; heif-enc's HEIC tiles must equal dec265's decoding. Each stream
// runs through the filters one CTU after another, and through the loop
// filter stage's line tasks on one thread and on worker threads.
#include <gtest/gtest.h>

#include <random>
#include <filesystem>
#include <string>

#include "hevc/hash/picture_hash.h"
#include "hevc/tests/dec265_oracle.h"
#include "hevc/tests/filter_walk.h"
#include "hevc/tests/loop_filter_stage_run.h"
#include "hevc/tests/pcm_stream.h"
#include "hevc/tests/recon_compare.h"
#include "hevc/tests/x265_recon.h"

namespace hevc_test {
namespace {

namespace fs = std::filesystem;

// x265 sets its deblocking offsets with --deblock tC:beta. Its slices are
// made with wavefronts on: without them its encoder at times never ends.
const Encoding kEncodings[] = {
    {"ctu16-420", 208, 144, "i420", 8, "--ctu 16 --qp 34", "--deblock 0:0 --sao"},
    {"ctu32-odd-size", 334, 218, "i420", 8, "--ctu 32 --qp 30", "--deblock 0:0 --sao"},
    {"ctu64-odd-size", 330, 214, "i420", 8, "--ctu 64 --qp 37 --tu-intra-depth 3", "--deblock 0:0 --sao"},
    {"high-offsets", 192, 128, "i420", 8, "--ctu 32 --qp 40", "--deblock 6:6 --sao"},
    {"low-offsets", 192, 128, "i420", 8, "--ctu 32 --qp 30", "--deblock -6:-6 --sao"},
    {"mixed-offsets-no-sao", 176, 112, "i420", 8, "--ctu 16 --qp 38", "--deblock 3:-2 --no-sao"},
    {"sao-only", 176, 112, "i420", 8, "--ctu 32 --qp 36", "--no-deblock --sao"},
    {"sao-non-deblock", 176, 112, "i420", 8, "--ctu 32 --qp 36 --sao-non-deblock", "--deblock 0:0 --sao"},
    {"selective-sao", 208, 144, "i420", 8, "--ctu 16 --qp 33 --wpp --slices 3", "--deblock 0:0 --sao --selective-sao 2"},
    {"selective-sao-intra", 208, 144, "i420", 8, "--ctu 16 --qp 33 --wpp --slices 2", "--deblock 0:0 --sao --selective-sao 1"},
    {"slices", 208, 144, "i420", 8, "--ctu 16 --qp 35 --wpp --slices 4", "--deblock 2:1 --sao"},
    {"slices-wpp", 200, 136, "i420", 8, "--ctu 16 --qp 31 --wpp --slices 3", "--deblock 0:0 --sao"},
    {"chroma-qp-offsets", 256, 128, "i420", 8, "--ctu 32 --qp 36 --cbqpoffs -7 --crqpoffs 9", "--deblock 0:0 --sao"},
    {"tskip-rdoq", 160, 96, "i420", 8, "--ctu 32 --qp 29 --tskip --rdoq-level 2", "--deblock 0:0 --sao"},
    {"lossless", 136, 72, "i420", 8, "--ctu 32 --lossless", "--deblock 0:0 --sao"},
    {"cu-lossless", 128, 96, "i420", 8, "--ctu 16 --qp 40 --cu-lossless", "--deblock 0:0 --sao"},
    {"cu-lossless-422", 128, 96, "i422", 8, "--ctu 16 --qp 38 --cu-lossless --tskip", "--deblock 0:0 --sao"},
    {"422-ctu16", 144, 112, "i422", 8, "--ctu 16 --qp 36", "--deblock 1:2 --sao"},
    {"422-ctu64-odd", 330, 214, "i422", 8, "--ctu 64 --qp 33 --cbqpoffs 5 --crqpoffs -4", "--deblock 0:0 --sao"},
    {"mono", 333, 217, "i400", 8, "--ctu 32 --qp 35", "--deblock 0:0 --sao"},
    {"main10", 216, 120, "i420", 10, "--ctu 32 --qp 38", "--deblock 0:0 --sao"},
    {"main10-422-slices", 144, 112, "i422", 10, "--ctu 16 --qp 36 --wpp --slices 2", "--deblock -3:4 --sao"},
    {"main10-offsets", 192, 128, "i420", 10, "--ctu 32 --qp 30 --cbqpoffs 6", "--deblock 6:-6 --sao"},
    {"main12-422-odd", 330, 214, "i422", 12, "--ctu 64 --qp 35 --cbqpoffs 3", "--deblock 0:0 --sao"},
    {"main12-420", 128, 80, "i420", 12, "--ctu 32 --qp 42", "--deblock -6:6 --sao"},
    {"main12-low-qp", 128, 80, "i420", 12, "--ctu 16 --qp 4", "--deblock 6:6 --sao"},
    {"main12-cu-lossless", 96, 64, "i420", 12, "--ctu 16 --qp 40 --cu-lossless", "--deblock 0:0 --sao"},
    {"one-ctb-wide", 64, 208, "i420", 8, "--ctu 64 --qp 38", "--deblock 0:0 --sao"},
};

// How the filters run: in CTU order on this thread, or as the stage's line
// tasks with the given numbers of lines and worker threads.
struct Runner {
  const char* name;
  int lines;    // 0: in CTU order, without the stage
  int threads;  // besides the caller
};

const Runner kRunners[] = {{"in-order", 0, 0}, {"stage-one-line", 1, 0}, {"stage-three-lines", 3, 0},
                           {"stage-four-lines-on-threads", 4, 3}};

FilterRun runnerFor(const Runner& r) {
  if (r.lines == 0) return filterInOrder;
  return [r](FilterInputs& in) { runLoopFilterStage(in, r.lines, r.threads); };
}

void expectHashes(std::vector<DecodedPicture>& pictures) {
  for (size_t i = 0; i < pictures.size(); ++i) {
    ASSERT_TRUE(pictures[i].hasHash) << "picture " << i;
    const tz7_Picture view = pictures[i].view();
    EXPECT_EQ(wqkhevc::comparePictureHash(view, &pictures[i].hash), 0) << "picture " << i;
  }
}

class X265LoopFilters : public testing::TestWithParam<Encoding> {};

TEST_P(X265LoopFilters, FilteredPicturesMatchTheReconstructionAndTheirHashes) {
  const Encoding& e = GetParam();
  const Encoded encoded = encode(e);
  ASSERT_FALSE(encoded.stream.empty());
  for (const Runner& runner : kRunners) {
    SCOPED_TRACE(runner.name);
    FilterWalker walker(runnerFor(runner));
    walker.putStream(encoded.stream);
    for (const auto& failure : walker.recon.walker.failures) ADD_FAILURE() << failure;
    ASSERT_EQ(walker.recon.pictures.size(), static_cast<size_t>(kFrames));
    for (const auto& picture : walker.recon.pictures) EXPECT_EQ(picture.failedCtus, 0u);
    expectHashes(walker.recon.pictures);
    expectMatchesRecon(walker.recon.pictures, encoded.recon);
    if (HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, X265LoopFilters, testing::ValuesIn(kEncodings), testName);

// heif-enc's tiles, deblocked and offset as its encoder chose, against
// dec265 with its loop filters on.
TEST(HeicTiles, FilteredTilesMatchDec265) {
  for (const char* name : {"heic-tile-420-q50", "heic-tile-422-q90", "heic-tile-420-lossless"}) {
    SCOPED_TRACE(name);
    const fs::path stream = fs::path(HEVC_STREAMS_DIR) / (std::string(name) + ".hevc");
    std::vector<uint8_t> reference;
    ASSERT_NO_FATAL_FAILURE(reference = dec265DecodeFile(stream));
    for (const Runner& runner : kRunners) {
      SCOPED_TRACE(runner.name);
      FilterWalker walker(runnerFor(runner));
      walker.putStream(readFile(stream));
      for (const auto& failure : walker.recon.walker.failures) ADD_FAILURE() << failure;
      ASSERT_FALSE(walker.recon.pictures.empty());
      expectMatchesRecon(walker.recon.pictures, reference);
    }
  }
}

// PCM pictures with the deblocking switches x265 never sets, through the
// test walker and the stage, against dec265.
TEST(PcmPictures, DeblockingSwitchesMatchDec265) {
  for (const NamedPcmConfig& c : deblockingSwitchPictures()) {
    SCOPED_TRACE(c.name);
    const std::vector<std::vector<uint8_t>> units = pcmStream(c.config);
    std::vector<uint8_t> stream;
    for (const auto& nal : units) {
      stream.insert(stream.end(), {0, 0, 0, 1});
      stream.insert(stream.end(), nal.begin(), nal.end());
    }
    std::vector<uint8_t> reference;
    ASSERT_NO_FATAL_FAILURE(reference = dec265Decode(units));
    for (const Runner& runner : kRunners) {
      SCOPED_TRACE(runner.name);
      FilterWalker walker(runnerFor(runner));
      walker.putStream(stream);
      for (const auto& failure : walker.recon.walker.failures) ADD_FAILURE() << failure;
      ASSERT_EQ(walker.recon.pictures.size(), 1u);
      expectMatchesRecon(walker.recon.pictures, reference);
    }
  }
}

// Streams with bits flipped: whatever the damaged records say, the filters
// stay on their planes (the sanitizer build checks every access) and the
// stage completes once.
TEST(DamagedStreams, FilteringStaysOnThePlanes) {
  const Encoding encodings[] = {
      {"flips-420", 200, 136, "i420", 8, "--ctu 16 --qp 33 --wpp --slices 2", "--deblock 2:-2 --sao"},
      {"flips-422-10", 144, 112, "i422", 10, "--ctu 32 --qp 36 --cu-lossless", "--deblock 0:0 --sao"},
  };
  std::mt19937 rng(24);
  for (const Encoding& e : encodings) {
    SCOPED_TRACE(e.name);
    const Encoded encoded = encode(e);
    ASSERT_GT(encoded.stream.size(), 64u);
    for (int round = 0; round < 40; ++round) {
      std::vector<uint8_t> damaged = encoded.stream;
      for (int flips = 1 + round % 4; flips > 0; --flips) {
        const size_t at = 4 + rng() % (damaged.size() - 4);
        damaged[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
      }
      FilterWalker walker([](FilterInputs& in) { runLoopFilterStage(in, 2, 1); });
      walker.putStream(damaged);
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace
}  // namespace hevc_test
