// P and B pictures reconstructed from their CTU syntax and the reference
// pictures the decoded picture buffer hands each slice: x265 streams made
// here from a moving synthetic clip, against x265's reconstruction (dec265's
// above 8 bits) in output order and the MD5 picture hash of every picture.
// The loop filters are off: their stages are tested on their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "hevc/tests/recon_walk.h"
#include "hevc/tests/wavefront_rows.h"
#include "hevc/tests/x265_recon.h"

namespace hevc_test {
namespace {

// What a stream must reach besides inter CUs with merge and AMVP PUs.
enum Reaches : unsigned {
  kBi = 1 << 0,
  kWeights = 1 << 1,   // explicit weights other than the default
  kAsymmetric = 1 << 2,
  kTemporal = 1 << 3,  // slices with temporal candidates
  kNoTemporal = 1 << 4,
};

struct InterCase {
  Encoding encoding;
  unsigned reaches;
};

InterCase inter(const char* name, int width, int height, const char* csp, int depth, const std::string& options,
                unsigned reaches, int frames = 10) {
  Encoding e{name, width, height, csp, depth, "--keyint 60 --min-keyint 60 --no-scenecut " + options,
             "--no-deblock --no-sao", frames, false};
  if (reaches & kWeights) e.fade = 0.04;
  return {e, reaches};
}

const InterCase kCases[] = {
    inter("p-only-ref1", 176, 112, "i420", 8, "--ctu 32 --qp 30 --bframes 0 --ref 1", kTemporal),
    inter("p-ref16-merge5", 128, 64, "i420", 8,
          "--ctu 16 --qp 34 --bframes 0 --ref 16 --max-merge 5 --allow-non-conformance", kTemporal, 20),
    inter("b3-ref4", 208, 120, "i420", 8, "--ctu 32 --qp 28 --bframes 3 --no-b-pyramid --ref 4", kBi | kTemporal),
    inter("b8-pyramid-ref16-odd", 194, 106, "i420", 8,
          "--ctu 16 --qp 32 --bframes 8 --b-pyramid --ref 16 --allow-non-conformance", kBi | kTemporal, 14),
    inter("weightp-weightb", 160, 96, "i420", 8, "--ctu 32 --qp 27 --bframes 3 --weightp --weightb --ref 3",
          kBi | kWeights),
    inter("amp-rect-merge5", 192, 128, "i420", 8, "--ctu 64 --qp 25 --bframes 3 --amp --rect --max-merge 5 --ref 2",
          kBi | kAsymmetric),
    inter("merge1-no-tmvp", 160, 96, "i420", 8, "--ctu 32 --qp 29 --bframes 3 --max-merge 1 --no-temporal-mvp",
          kBi | kNoTemporal),
    inter("tmvp-ctu16-me-star", 176, 96, "i420", 8, "--ctu 16 --qp 26 --bframes 2 --temporal-mvp --me star --subme 7",
          kBi | kTemporal),
    inter("wpp-slices-constrained-intra", 208, 144, "i420", 8,
          "--ctu 16 --qp 30 --wpp --slices 3 --bframes 3 --constrained-intra", kBi | kTemporal),
    inter("scaling-lists-deep-tu", 192, 128, "i420", 8,
          "--ctu 64 --qp 28 --bframes 3 --scaling-list default --tu-inter-depth 3 --max-tu-size 32", kBi),
    inter("lossless-cu-tskip", 128, 80, "i420", 8, "--ctu 32 --qp 30 --bframes 2 --cu-lossless --tskip", kBi),
    inter("mono", 150, 90, "i400", 8, "--ctu 32 --qp 28 --bframes 3 --weightp", kBi | kWeights),
    inter("422", 144, 96, "i422", 8, "--ctu 32 --qp 27 --bframes 3 --rect --amp --weightb --weightp",
          kBi | kWeights | kAsymmetric),
    inter("main10", 160, 96, "i420", 10, "--ctu 32 --qp 24 --bframes 3 --weightp --weightb --ref 3", kBi | kWeights),
    inter("main10-422", 144, 80, "i422", 10, "--ctu 32 --qp 28 --bframes 2 --rect --amp", kBi | kAsymmetric),
    inter("main10-422-scaling", 144, 96, "i422", 10,
          "--ctu 32 --qp 26 --bframes 2 --scaling-list default --tu-inter-depth 2", kBi),
    inter("main12-420", 128, 80, "i420", 12, "--ctu 32 --qp 18 --bframes 3 --weightp", kBi | kWeights),
    inter("main12-422-pyramid", 136, 72, "i422", 12, "--ctu 64 --qp 22 --bframes 8 --b-pyramid --ref 4", kBi, 12),
    inter("main12-mono", 96, 64, "i400", 12, "--ctu 16 --qp 26 --bframes 3 --max-merge 1", kBi),
};

class X265Inter : public testing::TestWithParam<InterCase> {};

TEST_P(X265Inter, ReconstructsBitExactlyInOutputOrderWithMatchingHashes) {
  const Encoding& e = GetParam().encoding;
  const unsigned reaches = GetParam().reaches;
  const Encoded encoded = encode(e);
  ASSERT_FALSE(encoded.stream.empty());
  ReconWalker recon;
  recon.putStream(encoded.stream);
  expectWholePicturesWithMatchingHashes(recon, static_cast<size_t>(e.frames));
  expectMatchesRecon(recon.pictures, encoded.recon);

  const InterStats& s = recon.inter;
  EXPECT_GT(s.mergePus, 0);
  EXPECT_GT(s.skipCus, 0);
  EXPECT_GT(s.amvpPus, 0);
  if (reaches & kBi) {
    EXPECT_GT(s.biPus, 0);
  }
  if (reaches & kWeights) {
    EXPECT_GT(s.weightedSlices, 0);
  }
  if (reaches & kAsymmetric) {
    EXPECT_GT(s.asymmetricPus, 0);
  }
  if (reaches & kTemporal) {
    EXPECT_GT(s.temporalSlices, 0);
  }
  if (reaches & kNoTemporal) {
    EXPECT_EQ(s.temporalSlices, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, X265Inter, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<InterCase>& info) {
                           std::string name = info.param.encoding.name;
                           for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

// The wavefront rows of a P picture reconstructed by two decoders on two
// threads, each row two CTUs behind the one above, sharing the picture's
// motion grid, give the picture that reconstruction in decoding order gives.
TEST(WavefrontRows, InterRowsOnTwoThreadsReconstructWhatDecodingOrderDoes) {
  const Encoding e{"wavefront-threads-inter", 256, 144, "i420", 8,
                   "--keyint 60 --no-scenecut --ctu 16 --qp 26 --wpp --bframes 0 --ref 1 --no-temporal-mvp",
                   "--no-deblock --no-sao", 3, false};
  const Encoded encoded = encode(e);
  ReconWalker inOrder;
  inOrder.putStream(encoded.stream);
  expectWholePicturesWithMatchingHashes(inOrder, 3);
  ASSERT_EQ(inOrder.pictures.size(), 3u);
  const DecodedPicture& reference = inOrder.pictures[1];
  const DecodedPicture& expected = inOrder.pictures[2];

  // The last picture's records, then its rows on two threads.
  LastPictureRecords last(encoded.stream);
  ASSERT_TRUE(last.walker.failures.empty());
  ASSERT_EQ(last.header.slice_type, static_cast<uint32_t>(TZ7_SLICE_P));
  ASSERT_EQ(last.header.num_ref_idx_l0_active, 1);
  wqkhevc::ReconReferences references;
  references.currentPoc = expected.poc;
  references.count[0] = 1;
  for (int c = 0; c < 3; ++c) {
    references.list[0][0].planes[c] = reference.planes[c].data();
    references.list[0][0].strides[c] = reference.planeWidth(c);
  }
  references.list[0][0].poc = reference.poc;

  expectTwoThreadRowsMatch(last, expected, &references);
}

}  // namespace
}  // namespace hevc_test
