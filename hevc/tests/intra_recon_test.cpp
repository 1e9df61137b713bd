// Intra pictures reconstructed from their CTU syntax: streams that x265
// makes here from a synthetic picture against x265's own reconstruction
// (--recon; dec265's for deeper samples) and the MD5 picture hash x265 sends
// with each picture; HEIC tiles against dec265 with its loop filters off;
// PCM pictures of the test-side writer against the samples they carry.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "hevc/tests/bit_writer.h"
#include "hevc/tests/dec265_oracle.h"
#include "hevc/tests/pcm_stream.h"
#include "hevc/tests/recon_compare.h"
#include "hevc/tests/recon_walk.h"
#include "hevc/tests/wavefront_rows.h"
#include "hevc/tests/x265_recon.h"

namespace hevc_test {
namespace {

namespace fs = std::filesystem;

const Encoding kEncodings[] = {
    {"odd-size-ctu64", 334, 218, "i420", 8, "--ctu 64 --qp 27"},
    {"ctu16-deep-tu", 192, 128, "i420", 8, "--ctu 16 --qp 32 --tu-intra-depth 3 --max-tu-size 16"},
    {"ctu32-tskip", 160, 96, "i420", 8, "--ctu 32 --qp 22 --tskip --tu-intra-depth 2 --rdoq-level 2"},
    {"lossless", 136, 72, "i420", 8, "--ctu 32 --lossless"},
    {"cu-lossless-tskip-422", 128, 96, "i422", 8, "--ctu 16 --qp 30 --cu-lossless --tskip"},
    {"scaling-list", 176, 112, "i420", 8, "--ctu 32 --qp 25 --scaling-list default --tu-intra-depth 3"},
    {"constrained-intra", 160, 96, "i420", 8, "--ctu 32 --qp 28 --constrained-intra"},
    {"wpp", 200, 136, "i420", 8, "--ctu 16 --qp 30 --wpp"},
    {"slices", 208, 144, "i420", 8, "--ctu 16 --qp 29 --wpp --slices 3"},
    {"no-strong-smoothing-qp-offsets", 256, 128, "i420", 8,
     "--ctu 64 --qp 24 --no-strong-intra-smoothing --cbqpoffs -4 --crqpoffs 5"},
    {"mono-8-odd", 333, 217, "i400", 8, "--ctu 32 --qp 26"},
    // Chroma modes 11 and 14 map to 12 and 17 in 4:2:2; this picture uses them.
    {"422-ctu16", 144, 112, "i422", 8, "--ctu 16 --qp 27"},
    {"main10", 216, 120, "i420", 10, "--ctu 32 --qp 20 --tskip"},
    {"main10-422-scaling", 144, 112, "i422", 10, "--ctu 16 --qp 27 --scaling-list default --tu-intra-depth 2"},
    {"main12-422-odd", 330, 214, "i422", 12, "--ctu 64 --qp 14 --cbqpoffs 3"},
    {"main12-mono-lossless", 96, 64, "i400", 12, "--ctu 16 --lossless"},
    {"main12-420-low-qp", 128, 80, "i420", 12, "--ctu 32 --qp 0 --tskip"},
};

class X265Intra : public testing::TestWithParam<Encoding> {};

TEST_P(X265Intra, ReconstructsBitExactlyWithMatchingPictureHashes) {
  const Encoding& e = GetParam();
  const Encoded encoded = encode(e);
  ASSERT_FALSE(encoded.stream.empty());
  ReconWalker recon;
  recon.putStream(encoded.stream);
  expectWholePicturesWithMatchingHashes(recon, static_cast<size_t>(e.frames));
  for (const auto& picture : recon.pictures) EXPECT_EQ(picture.chromaFormat, chromaFormatOf(e.csp));
  expectMatchesRecon(recon.pictures, encoded.recon);
}

INSTANTIATE_TEST_SUITE_P(Streams, X265Intra, testing::ValuesIn(kEncodings), testName);

// Wavefront rows of one picture reconstructed by two decoders on two
// threads, each row two CTUs behind the one above, give the picture that
// reconstruction in decoding order gives.
TEST(WavefrontRows, TwoThreadsReconstructWhatDecodingOrderDoes) {
  const Encoded encoded = encode({"wavefront-threads", 256, 144, "i420", 8, "--ctu 16 --qp 26 --wpp"});
  ReconWalker inOrder;
  inOrder.putStream(encoded.stream);
  ASSERT_EQ(inOrder.pictures.size(), 2u);
  const DecodedPicture& expected = inOrder.pictures.back();

  // The last picture's records, then its rows on two threads.
  LastPictureRecords last(encoded.stream);
  ASSERT_TRUE(last.walker.failures.empty());
  expectTwoThreadRowsMatch(last, expected);
}

// The HEIC tiles of heif-enc against dec265 with its loop filters off:
// real encoder choices at the sizes the app decodes.
TEST(HeicTiles, ReconstructAsDec265DecodesThemBeforeTheLoopFilters) {
  for (const char* name : {"heic-tile-420-q50", "heic-tile-422-q90", "heic-tile-420-lossless"}) {
    SCOPED_TRACE(name);
    const fs::path stream = fs::path(HEVC_STREAMS_DIR) / (std::string(name) + ".hevc");
    std::vector<uint8_t> reference;
    ASSERT_NO_FATAL_FAILURE(reference = dec265DecodeFile(stream, "--disable-deblocking --disable-sao"));
    ReconWalker recon;
    recon.putStream(readFile(stream));
    for (const auto& failure : recon.walker.failures) ADD_FAILURE() << failure;
    ASSERT_FALSE(recon.pictures.empty());
    for (const auto& picture : recon.pictures) EXPECT_EQ(picture.failedCtus, 0u);
    expectMatchesRecon(recon.pictures, reference);
  }
}

// PCM pictures whose CTUs come in tile order, wavefront rows and dependent
// segments reconstruct to the samples the writer put in.
TEST(PcmPictures, ReconstructToTheWrittenSamplesInEveryCtuOrder) {
  struct Case {
    const char* name;
    PcmStreamConfig config;
  };
  std::vector<Case> cases;
  cases.push_back({"plain", {}});
  cases.push_back({"tiles", pcmConfig(96, 64, 1, 3, 2, false, {{0, false}})});
  cases.push_back({"wavefronts", pcmConfig(64, 80, 1, 1, 1, true, {{0, false}, {6, true}, {13, false}})});
  cases.push_back({"4:2:2 tiles", pcmConfig(80, 48, 2, 2, 1, false, {{0, false}, {7, false}})});
  cases.push_back({"4:0:0", pcmConfig(48, 32, 0, 1, 1, false, {{0, false}})});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReconWalker recon;
    for (const auto& nal : pcmStream(c.config)) recon.put(nal);
    recon.finish();
    for (const auto& failure : recon.walker.failures) ADD_FAILURE() << failure;
    ASSERT_EQ(recon.pictures.size(), 1u);
    const DecodedPicture& p = recon.pictures[0];
    EXPECT_EQ(p.failedCtus, 0u);
    int mismatches = 0;
    for (int plane = 0; plane < p.planes_count(); ++plane) {
      for (int y = 0; y < p.planeHeight(plane); ++y) {
        for (int x = 0; x < p.planeWidth(plane); ++x) {
          if (p.sample(plane, x, y) != pcmSample(plane, x, y) && mismatches++ < 3) {
            ADD_FAILURE() << "plane " << plane << " (" << x << ", " << y << "): " << p.sample(plane, x, y)
                          << " instead of " << pcmSample(plane, x, y);
          }
        }
      }
    }
    EXPECT_EQ(mismatches, 0);
  }
}

}  // namespace
}  // namespace hevc_test
