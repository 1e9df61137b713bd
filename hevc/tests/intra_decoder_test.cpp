// Pictures through the public decoder, as an app drives it (worker threads
// off and on): x265 intra, P and B streams made here, with and without the
// loop filters, against x265's reconstruction and the MD5 picture hash it
// sends, the committed streams and HEIC tiles against dec265, the test-side
// writer's PCM pictures in every CTU order against their samples, and
// damaged slice data reported in the pictures' status.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "hevc/tests/bit_writer.h"
#include "hevc/tests/callback_log.h"
#include "hevc/tests/dec265_oracle.h"
#include "hevc/tests/decoder_feed.h"
#include "hevc/tests/pcm_stream.h"
#include "hevc/slice/ctu_storage.h"
#include "hevc/tests/x265_recon.h"
#include "hevc_dec.h"

namespace hevc_test {
namespace {

namespace fs = std::filesystem;

struct OutputPicture {
  tz7_RecPictureInfo info;
  int chromaFormat;
  int sampleBytes;
  // The planes cropped by the conformance window, one after the other, as
  // a YUV file holds them.
  std::vector<uint8_t> cropped;
};

struct Decoded {
  std::vector<OutputPicture> pictures;
  std::vector<Notice> notices;
  int sliceQp = -1;  // of every slice segment, when they share one; else -2

  std::vector<uint8_t> yuv() const {
    std::vector<uint8_t> all;
    for (const OutputPicture& p : pictures) all.insert(all.end(), p.cropped.begin(), p.cropped.end());
    return all;
  }
};

std::vector<uint8_t> cropped(const tz7_Picture& p, const tz7_RecPictureInfo& info) {
  std::vector<uint8_t> out;
  for (int c = 0; c < (p.chroma_format == 0 ? 1 : 3); ++c) {
    const int sx = c > 0 ? 1 : 0;
    const int sy = c > 0 && p.chroma_format == 1 ? 1 : 0;
    const int bytes = c == 0 ? p.luma_bytes : p.chroma_bytes;
    const int left = info.conf_win_left >> sx, top = info.conf_win_top >> sy;
    const int width = (p.width - info.conf_win_left - info.conf_win_right) >> sx;
    const int height = (p.height - info.conf_win_top - info.conf_win_bottom) >> sy;
    for (int y = 0; y < height; ++y) {
      const uint8_t* row = p.plane[c] + (static_cast<size_t>(top + y) * p.stride[c] + left) * bytes;
      out.insert(out.end(), row, row + static_cast<size_t>(width) * bytes);
    }
  }
  return out;
}

// Every unit through a decoder with `threads` worker threads (0: the work
// runs inside hevc_dec_process, after each unit unless `late`, else only
// after the flush), then flush; what it output, in order.
Decoded decode(const Units& units, int threads, uint32_t flags, bool late = false) {
  Decoded d;
  HevcDecSettings s = settingsWithThreads(threads);
  s.flags = flags;
  decodeAndInspect(units, s, late, [&](CallbackLog& log) {
    const std::vector<const tz7_Picture*> pictures = log.outputPictures();
    const std::vector<tz7_RecPictureInfo> infos = log.outputInfo();
    EXPECT_EQ(pictures.size(), infos.size());
    for (size_t i = 0; i < pictures.size() && i < infos.size(); ++i) {
      const tz7_Picture& p = *pictures[i];
      d.pictures.push_back({infos[i], p.chroma_format, p.luma_bytes, cropped(p, infos[i])});
    }
    d.notices = log.notices();
    for (const auto& [sample, info] : log.sentSamples()) {
      if (info.nal_unit_type > 21 || !info.parsed_valid) continue;
      const int qp = info.parsed.slice.slice_qp;
      d.sliceQp = d.sliceQp == -1 || d.sliceQp == qp ? qp : -2;
    }
  });
  return d;
}

// Where two decodings of the same frames first differ.
void expectSameFrames(const std::vector<uint8_t>& actual, const std::vector<uint8_t>& expected) {
  EXPECT_EQ(actual.size(), expected.size()) << "bytes of all output pictures";
  const size_t n = std::min(actual.size(), expected.size());
  for (size_t i = 0; i < n; ++i) {
    if (actual[i] != expected[i]) {
      ADD_FAILURE() << "first difference at byte " << i << ": " << int{actual[i]} << " instead of "
                    << int{expected[i]};
      return;
    }
  }
}

const Encoding kEncodings[] = {
    {"odd-size-ctu64", 334, 218, "i420", 8, "--ctu 64 --qp 27"},
    {"ctu16-deep-tu", 192, 128, "i420", 8, "--ctu 16 --qp 32 --tu-intra-depth 3 --max-tu-size 16"},
    {"ctu32-tskip", 160, 96, "i420", 8, "--ctu 32 --qp 22 --tskip --tu-intra-depth 2"},
    {"lossless", 136, 72, "i420", 8, "--ctu 32 --lossless"},
    {"scaling-list", 176, 112, "i420", 8, "--ctu 32 --qp 25 --scaling-list default --tu-intra-depth 3"},
    {"constrained-intra", 160, 96, "i420", 8, "--ctu 32 --qp 28 --constrained-intra"},
    {"wpp", 200, 136, "i420", 8, "--ctu 16 --qp 30 --wpp"},
    {"wpp-slices", 208, 144, "i420", 8, "--ctu 16 --qp 29 --wpp --slices 3"},
    {"slices-ctu64", 256, 200, "i420", 8, "--ctu 64 --qp 29 --wpp --slices 2"},
    {"mono-8-odd", 333, 217, "i400", 8, "--ctu 32 --qp 26"},
    {"422-ctu16-tskip", 144, 112, "i422", 8, "--ctu 16 --qp 27 --tskip"},
    {"main10", 216, 120, "i420", 10, "--ctu 32 --qp 20 --tskip"},
    {"main10-422-scaling-wpp", 144, 112, "i422", 10, "--ctu 16 --qp 27 --scaling-list default --wpp"},
    {"main10-mono-ctu64", 200, 136, "i400", 10, "--ctu 64 --qp 24 --constrained-intra"},
    {"main12-422-odd", 330, 214, "i422", 12, "--ctu 64 --qp 14 --cbqpoffs 3"},
    {"main12-mono-lossless", 96, 64, "i400", 12, "--ctu 16 --lossless"},
    {"main12-420-slices", 176, 128, "i420", 12, "--ctu 16 --qp 8 --wpp --slices 3"},
};

// Intra pictures through the loop filters.
const Encoding kFilteredEncodings[] = {
    {"filtered-ctu16", 208, 144, "i420", 8, "--ctu 16 --qp 34", "--deblock 0:0 --sao"},
    {"filtered-odd-ctu64", 330, 214, "i420", 8, "--ctu 64 --qp 37 --tu-intra-depth 3", "--deblock 0:0 --sao"},
    {"filtered-high-offsets", 192, 128, "i420", 8, "--ctu 32 --qp 40", "--deblock 6:6 --sao"},
    {"filtered-low-offsets-no-sao", 192, 128, "i420", 8, "--ctu 32 --qp 30", "--deblock -6:-6 --no-sao"},
    {"filtered-sao-only", 176, 112, "i420", 8, "--ctu 32 --qp 36", "--no-deblock --sao"},
    {"filtered-selective-sao", 208, 144, "i420", 8, "--ctu 16 --qp 33 --wpp --slices 3",
     "--deblock 0:0 --sao --selective-sao 2"},
    {"filtered-slices", 208, 144, "i420", 8, "--ctu 16 --qp 35 --wpp --slices 4", "--deblock 2:1 --sao"},
    {"filtered-chroma-qp-offsets", 256, 128, "i420", 8, "--ctu 32 --qp 36 --cbqpoffs -7 --crqpoffs 9",
     "--deblock 0:0 --sao"},
    {"filtered-cu-lossless-422", 128, 96, "i422", 8, "--ctu 16 --qp 38 --cu-lossless --tskip", "--deblock 0:0 --sao"},
    {"filtered-422-odd", 330, 214, "i422", 8, "--ctu 64 --qp 33 --cbqpoffs 5 --crqpoffs -4", "--deblock 1:2 --sao"},
    {"filtered-mono", 333, 217, "i400", 8, "--ctu 32 --qp 35", "--deblock 0:0 --sao"},
    {"filtered-main10", 216, 120, "i420", 10, "--ctu 32 --qp 38", "--deblock 0:0 --sao"},
    {"filtered-main10-422-slices", 144, 112, "i422", 10, "--ctu 16 --qp 36 --wpp --slices 2", "--deblock -3:4 --sao"},
    {"filtered-main12-422-odd", 330, 214, "i422", 12, "--ctu 64 --qp 35 --cbqpoffs 3", "--deblock 0:0 --sao"},
    {"filtered-main12-420", 128, 80, "i420", 12, "--ctu 32 --qp 42", "--deblock -6:6 --sao"},
};

// P and B pictures, with and without the loop filters; `fade` dims the
// clip frame by frame for the weighted-prediction ones.
Encoding inter(const char* name, int width, int height, const char* csp, int depth, const std::string& options,
               const std::string& loopFilters, int frames = 10, double fade = 0) {
  return {name, width, height, csp, depth, "--keyint 60 --min-keyint 60 --no-scenecut " + options, loopFilters,
          frames, false, fade};
}

const std::string kUnfiltered = "--no-deblock --no-sao";
const std::string kFiltered = "--deblock 0:0 --sao";

const Encoding kInterEncodings[] = {
    inter("p-ref1", 176, 112, "i420", 8, "--ctu 32 --qp 30 --bframes 0 --ref 1", kUnfiltered),
    inter("p-ref1-filtered", 176, 112, "i420", 8, "--ctu 32 --qp 30 --bframes 0 --ref 1", kFiltered),
    inter("p-ref4-merge5-filtered", 160, 96, "i420", 8, "--ctu 16 --qp 34 --bframes 0 --ref 4 --max-merge 5",
          "--deblock 2:-1 --sao"),
    inter("b3-ref4", 208, 120, "i420", 8, "--ctu 32 --qp 28 --bframes 3 --no-b-pyramid --ref 4", kUnfiltered),
    inter("b3-ref4-filtered", 208, 120, "i420", 8, "--ctu 32 --qp 28 --bframes 3 --no-b-pyramid --ref 4", kFiltered),
    inter("b8-pyramid-filtered", 176, 96, "i420", 8, "--ctu 16 --qp 32 --bframes 8 --b-pyramid --ref 4", kFiltered,
          14),
    inter("weightp-weightb", 160, 96, "i420", 8, "--ctu 32 --qp 27 --bframes 3 --weightp --weightb --ref 3",
          kUnfiltered, 10, 0.04),
    inter("weightp-weightb-filtered", 160, 96, "i420", 8, "--ctu 32 --qp 27 --bframes 3 --weightp --weightb --ref 3",
          kFiltered, 10, 0.04),
    inter("amp-merge5-filtered", 192, 128, "i420", 8, "--ctu 64 --qp 25 --bframes 3 --amp --rect --max-merge 5 --ref 2",
          kFiltered),
    inter("merge1-no-tmvp-filtered", 160, 96, "i420", 8, "--ctu 32 --qp 29 --bframes 3 --max-merge 1 --no-temporal-mvp",
          kFiltered),
    inter("tmvp-slices-wpp-filtered", 176, 96, "i420", 8, "--ctu 16 --qp 30 --wpp --slices 3 --bframes 3 --temporal-mvp",
          "--deblock 0:0 --sao --selective-sao 2"),
    inter("mono-filtered", 150, 90, "i400", 8, "--ctu 32 --qp 28 --bframes 3 --weightp", kFiltered, 10, 0.04),
    inter("422-amp-filtered", 144, 96, "i422", 8, "--ctu 32 --qp 27 --bframes 3 --rect --amp --weightb --weightp",
          kFiltered, 10, 0.04),
    inter("main10", 160, 96, "i420", 10, "--ctu 32 --qp 24 --bframes 3 --weightp --weightb --ref 3", kUnfiltered, 10,
          0.04),
    inter("main10-422-filtered", 144, 80, "i422", 10, "--ctu 32 --qp 28 --bframes 2 --rect --amp", kFiltered),
    inter("main12-420-filtered", 128, 80, "i420", 12, "--ctu 32 --qp 18 --bframes 3 --weightp", kFiltered, 10, 0.04),
    inter("main12-422-pyramid-filtered", 136, 72, "i422", 12, "--ctu 64 --qp 22 --bframes 8 --b-pyramid --ref 4",
          "--deblock -2:3 --sao", 12),
    inter("main12-mono-filtered", 96, 64, "i400", 12, "--ctu 16 --qp 26 --bframes 3 --max-merge 1", kFiltered),
    // Sixteen references: list indices up to 15, wrapped lists in the B
    // pictures, and a merge list of three.
    inter("p-ref16-merge3-filtered", 128, 64, "i420", 8,
          "--ctu 16 --qp 30 --bframes 0 --ref 16 --max-merge 3 --allow-non-conformance", kFiltered, 20),
    inter("b-pyramid-ref16", 128, 64, "i420", 8,
          "--ctu 32 --qp 30 --bframes 4 --b-pyramid --ref 16 --max-merge 2 --allow-non-conformance", kUnfiltered, 22),
    // CRA pictures every 4 frames, with leading B pictures that reference
    // the group before them.
    inter("open-gop-cra-filtered", 160, 96, "i420", 8,
          "--ctu 32 --qp 30 --keyint 4 --min-keyint 4 --open-gop --bframes 3 --ref 2", kFiltered, 13),
};

class X265Streams : public testing::TestWithParam<Encoding> {};

TEST_P(X265Streams, DecodeBitExactlyInOutputOrderWithMatchingPictureHashes) {
  const Encoding& e = GetParam();
  const Encoded encoded = encode(e);
  ASSERT_FALSE(encoded.stream.empty());
  const Units units = splitAnnexB(encoded.stream);
  for (const int threads : {0, 3}) {
    SCOPED_TRACE(threads == 0 ? "worker threads off" : "three worker threads");
    const Decoded d = decode(units, threads, DEC_FLAG_ENABLE_CHECK_PICTURE_HASH);
    ASSERT_EQ(d.pictures.size(), static_cast<size_t>(e.frames));
    for (size_t i = 0; i < d.pictures.size(); ++i) {
      if (e.intraOnly) {
        EXPECT_EQ(d.pictures[i].info.decode_number, static_cast<int32_t>(i));  // all IDR pictures
      }
      EXPECT_EQ(d.pictures[i].info.status, HEVC_OK) << "picture " << i;  // hash checked and equal
      EXPECT_EQ(d.pictures[i].chromaFormat, chromaFormatOf(e.csp));
      // Constant-QP streams of one slice type: every CTU has its slice's QP.
      if (d.sliceQp >= 0) {
        EXPECT_EQ(d.pictures[i].info.qp, static_cast<float>(d.sliceQp)) << "picture " << i;
      }
    }
    expectSameFrames(d.yuv(), encoded.recon);
    for (const Notice& n : d.notices) EXPECT_GE(n.code, 0) << n.text;
  }
}

INSTANTIATE_TEST_SUITE_P(Intra, X265Streams, testing::ValuesIn(kEncodings), testName);
INSTANTIATE_TEST_SUITE_P(LoopFilters, X265Streams, testing::ValuesIn(kFilteredEncodings), testName);
INSTANTIATE_TEST_SUITE_P(Inter, X265Streams, testing::ValuesIn(kInterEncodings), testName);

// The committed streams and HEIC tiles against dec265, every picture of
// each, in output order.
TEST(CommittedStreams, DecodeAsDec265DecodesThem) {
  std::vector<std::string> streams = {"main-420-8-intra", "heic-tile-420-q50", "heic-tile-422-q90",
                                      "heic-tile-420-lossless"};
  std::ifstream list(std::string(HEVC_STREAMS_DIR) + "/streams.txt");
  for (std::string line; std::getline(list, line);) {
    std::istringstream words(line);
    std::string name, refusal;
    int skip;
    words >> name >> skip >> skip >> skip >> skip >> skip >> refusal;
    // Streams the decoder refuses (4:4:4) have an expected code.
    if (name.empty() || name[0] == '#' || !refusal.empty() || name == "main-420-8-intra") continue;
    streams.push_back(name);
  }
  ASSERT_GT(streams.size(), 10u);
  for (const std::string& stream : streams) {
    SCOPED_TRACE(stream);
    const fs::path path = fs::path(HEVC_STREAMS_DIR) / (stream + ".hevc");
    std::vector<uint8_t> expected;
    ASSERT_NO_FATAL_FAILURE(expected = dec265DecodeFile(path));
    const Units units = splitAnnexB(readFile(path));
    for (const int threads : {0, 2}) {
      const Decoded d = decode(units, threads, 0);
      ASSERT_FALSE(d.pictures.empty());
      for (const OutputPicture& p : d.pictures) EXPECT_EQ(p.info.status, HEVC_PICTURE_HASH_OFF);
      expectSameFrames(d.yuv(), expected);
    }
  }
}

// Pictures of the test-side writer, one PCM CU per 16x16 CTB kept out of
// the loop filters, whose CTUs come in tile order, wavefront rows and
// dependent segments: each decodes to the samples written.
TEST(PcmPictures, DecodeToTheWrittenSamplesInEveryCtuOrder) {
  struct Case {
    const char* name;
    PcmStreamConfig config;
  };
  const Case cases[] = {
      {"plain", {}},
      {"tiles", pcmConfig(96, 64, 1, 3, 2, false, {{0, false}})},
      {"tiles and slices", pcmConfig(96, 64, 1, 3, 1, false, {{0, false}, {2, false}, {4, false}})},
      {"wavefronts and dependent segments", pcmConfig(64, 80, 1, 1, 1, true, {{0, false}, {6, true}, {13, false}})},
      {"4:2:2 tiles", pcmConfig(80, 48, 2, 2, 1, false, {{0, false}, {7, false}})},
      {"4:0:0", pcmConfig(48, 32, 0, 1, 1, false, {{0, false}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const int threads : {0, 2}) {
      PcmStreamConfig config = c.config;
      config.pcmLoopFilterDisabled = true;
      const Decoded d = decode(pcmStream(config), threads, 0);
      ASSERT_EQ(d.pictures.size(), 1u);
      const OutputPicture& p = d.pictures[0];
      EXPECT_EQ(p.info.status, HEVC_PICTURE_HASH_OFF);
      std::vector<uint8_t> expected;
      for (int plane = 0; plane < (c.config.chromaFormat == 0 ? 1 : 3); ++plane) {
        const int w = plane == 0 ? c.config.width : c.config.width / 2;
        const int h = plane == 0 || c.config.chromaFormat == 2 ? c.config.height : c.config.height / 2;
        for (int y = 0; y < h; ++y) {
          for (int x = 0; x < w; ++x) expected.push_back(static_cast<uint8_t>(pcmSample(plane, x, y)));
        }
      }
      expectSameFrames(p.cropped, expected);
      for (const Notice& n : d.notices) EXPECT_GE(n.code, 0) << n.text;
    }
  }
}

// PCM pictures with the deblocking switches x265 never sets, through the
// decoder, against dec265.
TEST(PcmPictures, DeblockPerSliceAsDec265Does) {
  for (const NamedPcmConfig& c : deblockingSwitchPictures()) {
    SCOPED_TRACE(c.name);
    const Units units = pcmStream(c.config);
    std::vector<uint8_t> expected;
    ASSERT_NO_FATAL_FAILURE(expected = dec265Decode(units));
    for (const int threads : {0, 2}) {
      const Decoded d = decode(units, threads, 0);
      ASSERT_EQ(d.pictures.size(), 1u);
      EXPECT_EQ(d.pictures[0].info.status, HEVC_PICTURE_HASH_OFF);
      expectSameFrames(d.yuv(), expected);
    }
  }
}

// A PPS replaced while a picture that uses it is still in flight leaves
// that picture alone: it decodes with the sets it was activated with.
TEST(PcmPictures, KeepTheirParameterSetsWhenTheStoreChanges) {
  PcmStreamConfig tiles = pcmConfig(96, 64, 1, 3, 2, false, {{0, false}});
  PcmStreamConfig plain = pcmConfig(96, 64, 1, 1, 1, false, {{0, false}});
  tiles.pcmLoopFilterDisabled = plain.pcmLoopFilterDisabled = true;
  Units units = pcmStream(tiles);
  units.push_back(pcmStream(plain)[2]);  // the same PPS id without tiles
  for (const int threads : {0, 2}) {
    const Decoded d = decode(units, threads, 0, true);
    ASSERT_EQ(d.pictures.size(), 1u);
    EXPECT_EQ(d.pictures[0].info.status, HEVC_PICTURE_HASH_OFF);
    const std::vector<uint8_t>& luma = d.pictures[0].cropped;
    int mismatches = 0;
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 96; ++x) mismatches += luma[static_cast<size_t>(y) * 96 + x] != pcmSample(0, x, y);
    }
    EXPECT_EQ(mismatches, 0);
  }
}

// A picture comes out exact with a clean status, or concealed with a status
// that says so, never damaged and passing for clean: x265's P pictures
// after an intra one.
TEST(ReconstructionFailures, AreConcealedAndReportedAtEightBits) {
  const Encoded encoded = encode({"p-pictures", 128, 96, "i420", 8, "--ctu 16 --qp 30 --keyint 2 --bframes 0"});
  const size_t frameBytes = encoded.recon.size() / kFrames;
  for (const int threads : {0, 2}) {
    const Decoded d = decode(splitAnnexB(encoded.stream), threads, 0);
    ASSERT_EQ(d.pictures.size(), static_cast<size_t>(kFrames));
    for (size_t i = 0; i < d.pictures.size(); ++i) {
      const OutputPicture& p = d.pictures[i];
      const bool exact = std::equal(p.cropped.begin(), p.cropped.end(), encoded.recon.begin() + i * frameBytes);
      EXPECT_EQ(p.info.status, exact ? HEVC_PICTURE_HASH_OFF : -897) << "picture " << i;
    }
  }
}

// Single bits flipped in the slice data of a real stream, through decoders
// with and without worker threads: nothing crashes or stops the decoder,
// every picture comes out, and a picture that differs from x265's is
// reported as damaged in its status.
TEST(DamagedSliceData, IsReportedInThePicturesStatus) {
  const Encoded encoded = encode({"damaged", 192, 128, "i420", 8, "--ctu 16 --qp 30 --wpp --slices 2"});
  const Units units = splitAnnexB(encoded.stream);
  const size_t frameBytes = encoded.recon.size() / kFrames;
  std::vector<size_t> slices;
  for (size_t i = 0; i < units.size(); ++i) {
    if (((units[i][0] >> 1) & 63) <= 21) slices.push_back(i);
  }
  ASSERT_FALSE(slices.empty());
  int damaged = 0;
  for (int flip = 0; flip < 40; ++flip) {
    Units broken = units;
    std::vector<uint8_t>& slice = broken[slices[static_cast<size_t>(flip) % slices.size()]];
    // Past the header, somewhere in the slice data.
    const size_t at = slice.size() / 3 + (static_cast<size_t>(flip) * 7919) % (slice.size() * 2 / 3);
    slice[at] ^= static_cast<uint8_t>(1 << (flip % 8));
    SCOPED_TRACE("byte " + std::to_string(at) + " of slice unit " + std::to_string(flip % slices.size()));
    const Decoded d = decode(broken, flip % 2 == 0 ? 0 : 2, DEC_FLAG_ENABLE_CHECK_PICTURE_HASH);
    ASSERT_EQ(d.pictures.size(), static_cast<size_t>(kFrames));
    for (size_t i = 0; i < d.pictures.size(); ++i) {
      const OutputPicture& p = d.pictures[i];
      const bool same = std::equal(p.cropped.begin(), p.cropped.end(), encoded.recon.begin() + i * frameBytes);
      if (same) continue;
      ++damaged;
      EXPECT_TRUE(p.info.status == -897 || p.info.status == HEVC_PICTURE_HASH_MISMATCH)
          << "picture " << i << " differs with status " << p.info.status;
    }
  }
  EXPECT_GT(damaged, 0);
}

// The per-CTU storage is checked before a picture is allocated: up to the
// highest level's picture size, and a stream beyond it stops the decoder as
// out of memory without asking for the picture.
TEST(PictureLimits, HoldAtTheHighestLevelsPictureSize) {
  using wqkhevc::PictureContext;
  EXPECT_TRUE(PictureContext::withinLimits(8192, 4352, 4, 2));  // 35,651,584 luma samples
  EXPECT_FALSE(PictureContext::withinLimits(8192, 4353, 6, 1));
  EXPECT_FALSE(PictureContext::withinLimits(65535, 65535, 6, 0));
  EXPECT_LE(PictureContext::storageBytes(8192, 4352, 4, 2), wqkhevc::kMaxCtuStorageBytes);

  PcmStreamConfig config;
  Units units = pcmStream(config);
  config.width = 8192;
  config.height = 4368;
  units[1] = pcmSpsUnit(config);
  CallbackLog log;
  HevcDecSettings s = settingsWithThreads(0);
  HevcDecCallbacks c = log.callbacks();
  MyHevcDecoder* decoder = nullptr;
  ASSERT_EQ(hevc_dec_open(&decoder, &s, &c), HEVC_OK);
  hevc_error_t last = HEVC_OK;
  for (const auto& unit : units) last = hevc_dec_put_sample(decoder, log.makeSample(unit), 0);
  EXPECT_EQ(last, -997);
  EXPECT_LT(log.allocations(), 200);  // nothing of the picture's size was asked for
  for (const auto& sent : log.sentSamples()) hevc_dec_release_sample(decoder, sent.first);
  hevc_dec_close(decoder);
}

}  // namespace
}  // namespace hevc_test
