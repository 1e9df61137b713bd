// Intra pictures through the public decoder, as an app drives it (worker
// threads off and on): x265 streams made here against x265's reconstruction
// and the MD5 picture hash it sends, the committed streams' intra pictures
// and HEIC tiles against dec265 with its loop filters off, the test-side
// writer's PCM pictures in every CTU order against their samples, and
// damaged slice data reported in the pictures' status.
#include <gtest/gtest.h>
#include <unistd.h>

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
#include "hevc/tests/pcm_stream.h"
#include "hevc/slice/ctu_storage.h"
#include "hevc/tests/x265_recon.h"
#include "hevc_dec.h"

namespace hevc_test {
namespace {

namespace fs = std::filesystem;
using Units = std::vector<std::vector<uint8_t>>;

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
  CallbackLog log;
  HevcDecSettings s = settingsWithThreads(threads);
  s.flags = flags;
  HevcDecCallbacks c = log.callbacks();
  MyHevcDecoder* decoder = nullptr;
  EXPECT_EQ(hevc_dec_open(&decoder, &s, &c), HEVC_OK);
  if (decoder == nullptr) return d;
  for (const auto& unit : units) {
    tz7_MediaSample* sample = log.makeSample(unit);
    hevc_error_t code;
    while ((code = hevc_dec_put_sample(decoder, sample, 0)) == HEVC_WARN_NO_FREE_CONTEXT) {
      EXPECT_EQ(hevc_dec_process(decoder, 0), HEVC_OK);
      hevc_dec_wait_slot(decoder);
    }
    EXPECT_EQ(code, HEVC_OK);
    if (!late) {
      EXPECT_EQ(hevc_dec_process(decoder, 0), HEVC_OK);
    }
  }
  EXPECT_EQ(hevc_dec_flush(decoder), HEVC_OK);
  EXPECT_EQ(hevc_dec_process(decoder, 0), HEVC_OK);
  EXPECT_EQ(hevc_dec_wait(decoder), HEVC_OK);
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
  for (const auto& sent : log.sentSamples()) hevc_dec_release_sample(decoder, sent.first);
  for (const tz7_Picture* p : pictures) hevc_dec_release_picture(decoder, p);
  EXPECT_EQ(hevc_dec_close(decoder), HEVC_OK);
  EXPECT_EQ(log.liveBlocks(), 0);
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

class X265IntraStreams : public testing::TestWithParam<Encoding> {};

TEST_P(X265IntraStreams, DecodeBitExactlyWithMatchingPictureHashes) {
  const Encoding& e = GetParam();
  const Encoded encoded = encode(e);
  ASSERT_FALSE(encoded.stream.empty());
  const Units units = splitAnnexB(encoded.stream);
  for (const int threads : {0, 3}) {
    SCOPED_TRACE(threads == 0 ? "worker threads off" : "three worker threads");
    const Decoded d = decode(units, threads, DEC_FLAG_ENABLE_CHECK_PICTURE_HASH);
    ASSERT_EQ(d.pictures.size(), static_cast<size_t>(kFrames));
    for (size_t i = 0; i < d.pictures.size(); ++i) {
      EXPECT_EQ(d.pictures[i].info.decode_number, static_cast<int32_t>(i));  // every one an IDR picture
      EXPECT_EQ(d.pictures[i].info.status, HEVC_OK) << "picture " << i;  // hash checked and equal
      EXPECT_EQ(d.pictures[i].chromaFormat, chromaFormatOf(e.csp));
      // Constant-QP streams: every CTU has its slice's QP.
      EXPECT_EQ(d.pictures[i].info.qp, static_cast<float>(d.sliceQp)) << "picture " << i;
    }
    expectSameFrames(d.yuv(), encoded.recon);
    for (const Notice& n : d.notices) EXPECT_GE(n.code, 0) << n.text;
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, X265IntraStreams, testing::ValuesIn(kEncodings),
                         [](const testing::TestParamInfo<Encoding>& info) {
                           std::string name = info.param.name;
                           for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

// The committed streams and HEIC tiles against dec265 with its loop filters
// off, which is what this decoder outputs until they join: every picture of
// the intra-only ones, the first (intra) picture of the others.
TEST(CommittedStreams, IntraPicturesDecodeAsDec265DecodesThemBeforeTheLoopFilters) {
  struct Stream {
    std::string name;
    bool intraOnly;
  };
  std::vector<Stream> streams = {{"main-420-8-intra", true},
                                 {"heic-tile-420-q50", true},
                                 {"heic-tile-422-q90", true},
                                 {"heic-tile-420-lossless", true}};
  std::ifstream list(std::string(HEVC_STREAMS_DIR) + "/streams.txt");
  for (std::string line; std::getline(list, line);) {
    std::istringstream words(line);
    std::string name, refusal;
    int skip;
    words >> name >> skip >> skip >> skip >> skip >> skip >> refusal;
    // Streams the decoder refuses (4:4:4) have an expected code.
    if (name.empty() || name[0] == '#' || !refusal.empty() || name == "main-420-8-intra") continue;
    streams.push_back({name, false});
  }
  ASSERT_GT(streams.size(), 10u);
  for (const Stream& stream : streams) {
    SCOPED_TRACE(stream.name);
    const fs::path path = fs::path(HEVC_STREAMS_DIR) / (stream.name + ".hevc");
    const fs::path reference = fs::temp_directory_path() / ("kestrova-dec265-" + std::to_string(getpid()) + ".yuv");
    const std::string command = "libde265-dec265 -q -t 0 --disable-deblocking --disable-sao -o " +
                                reference.string() + " " + path.string() + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::vector<uint8_t> expected = readFile(reference);
    fs::remove(reference);
    const Units units = splitAnnexB(readFile(path));
    for (const int threads : {0, 2}) {
      const Decoded d = decode(units, threads, 0);
      ASSERT_FALSE(d.pictures.empty());
      if (stream.intraOnly) {
        for (const OutputPicture& p : d.pictures) EXPECT_EQ(p.info.status, HEVC_PICTURE_HASH_OFF);
        expectSameFrames(d.yuv(), expected);
      } else {
        const OutputPicture& first = d.pictures[0];
        EXPECT_EQ(first.info.status, HEVC_PICTURE_HASH_OFF);
        ASSERT_LE(first.cropped.size(), expected.size());
        expectSameFrames(first.cropped, {expected.begin(), expected.begin() + first.cropped.size()});
      }
    }
  }
}

// Pictures of the test-side writer, one PCM CU per 16x16 CTB, whose CTUs
// come in tile order, wavefront rows and dependent segments: each decodes
// to the samples written.
TEST(PcmPictures, DecodeToTheWrittenSamplesInEveryCtuOrder) {
  struct Case {
    const char* name;
    PcmStreamConfig config;
  };
  const Case cases[] = {
      {"plain", {}},
      {"tiles", {96, 64, 1, 3, 2, false, {{0, false}}}},
      {"tiles and slices", {96, 64, 1, 3, 1, false, {{0, false}, {2, false}, {4, false}}}},
      {"wavefronts and dependent segments", {64, 80, 1, 1, 1, true, {{0, false}, {6, true}, {13, false}}}},
      {"4:2:2 tiles", {80, 48, 2, 2, 1, false, {{0, false}, {7, false}}}},
      {"4:0:0", {48, 32, 0, 1, 1, false, {{0, false}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const int threads : {0, 2}) {
      const Decoded d = decode(pcmStream(c.config), threads, 0);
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

// A PPS replaced while a picture that uses it is still in flight leaves
// that picture alone: it decodes with the sets it was activated with.
TEST(PcmPictures, KeepTheirParameterSetsWhenTheStoreChanges) {
  Units units = pcmStream({96, 64, 1, 3, 2, false, {{0, false}}});
  units.push_back(pcmStream({96, 64, 1, 1, 1, false, {{0, false}}})[2]);  // the same PPS id without tiles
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

// CTUs whose syntax decodes but whose reconstruction fails are concealed
// and their 8-bit picture says so in its status rather than passing for
// clean. x265's P pictures give such CTUs while inter prediction has not
// joined the decoder; once it has, they decode exactly instead.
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
